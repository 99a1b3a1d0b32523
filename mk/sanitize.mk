# `make test-sanitize`: the whole Linux suite built with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer in $(SANITIZE_BUILD) (the preset asan); the first finding
# ends the test that made it. The tool is linked dynamically there (the sanitizers'
# runtimes do not link statically); every test runs as in `make test`, the fuzz
# targets' corpus replays among them.
#
# The invariants stated in the code (IMGDIR_ASSERT) are checked here, as in the fuzz
# builds; a broken one aborts the test that met it.
#
# The processor-fault tests keep running: the tool installs its own handlers for
# SIGSEGV, SIGBUS, SIGILL and SIGFPE after the sanitizer's, so the faults still reach
# the tool's report (tests/CMakeLists.txt spares those tests' deliberate faults from
# the undefined-behaviour checks).
SANITIZE_BUILD := $(call preset_dir,asan)
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: test-sanitize sanitize-deps

sanitize-deps: test-deps
	@sh scripts/ensure-packages.sh $(CLANG_PACKAGES)

test-sanitize: sanitize-deps
	@cmake --preset asan >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS) -- --no-print-directory
	@$(SANITIZE_ENV) ctest --preset asan -j$(JOBS)
