# The two commands: `make run` and `make test`; and the loops after a change: `make quick`
# (what is quick), `make check` (every CTest test) and `make lint`.

# Each build folder is named once, as its preset's binaryDir in CMakePresets.json:
# $(call preset_dir,NAME) reads it there, and `cmake --preset NAME` builds in it.
preset_dir = $(shell sed -n '/"name": "$(1)"/,/"binaryDir"/{s|.*"binaryDir": "$${sourceDir}/\([^"]*\)".*|\1|p}' CMakePresets.json)
BUILD := $(call preset_dir,release)
IMAGE ?= examples/sample.img
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# `make install`: where, and under which staging root.
PREFIX ?= /usr/local
DESTDIR ?=

# What each command installs when it is missing (as root, with apt-get): the tool
# alone needs a C++ compiler, CMake and Ninja (the generator of build/); the tests add
# GoogleTest and what the suites drive (flock and setpriv from util-linux, tmux, man,
# cpmtools for the documented example). The further suites in mk/ add their own lists
# (mk/windows.mk: mingw-w64 and Wine; mk/cross.mk: the ARM and IBM Z tool chains and
# qemu-user; mk/package.mk: the packaging tools, debhelper and the Debian package's
# build dependencies, lintian, autopkgtest and mmdebstrap; mk/lint.mk: the linters).
# The sanitizer build and the fuzz targets (mk/sanitize.mk, mk/fuzz.mk) both need clang
# with its runtimes.
TOOL_PACKAGES = cmake ninja-build make g++
BUILD_PACKAGES = $(TOOL_PACKAGES) libgtest-dev libgmock-dev
TEST_PACKAGES = util-linux tmux man-db groff-base cpmtools
CLANG_PACKAGES = clang libclang-rt-14-dev

.PHONY: all configure tool build check quick run install uninstall test-install test tool-deps \
  deps test-deps clean

# The build configurations are CMake's presets (CMakePresets.json), each here with its
# own build folder: release ($(BUILD)), asan, fuzz, i686, s390x, win32, win64. The
# Debian packages are built by dpkg-buildpackage (mk/package.mk, debian/).
# The further suites and builds, each in a fragment of its own.
include mk/windows.mk mk/i686.mk mk/cross.mk mk/package.mk mk/windows32.mk mk/sanitize.mk \
  mk/fuzz.mk mk/fresh-root.mk mk/lint.mk mk/load.mk mk/bench.mk

# What `make test` runs after `make check` (the build and every CTest test, first, so
# that a broken unit shows before the long suites): first the builds that the suites
# share (TEST_SHARED: the native build, the Windows builds and the zip, the package of
# every other Debian architecture with its fault probe, mk/cross.mk), each made once;
# then two lines of suites side by side (scripts/run-beside.sh), each a make of its
# own that makes none of those builds again (make -o):
# - TEST_SUITES, in this order (make takes a target's prerequisites from left to
#   right), the ones that mostly compute: the linters, the counts of the benchmark,
#   the install and uninstall, the 32-bit Linux build under qemu, the packages and
#   their checks (the reproducibility check builds them all again), the Debian
#   package's autopkgtest in a throwaway root; their output as it comes;
# - TEST_SUITES_BESIDE, the ones that mostly wait (on the tool's pauses, tmux, Wine's
#   start): the end-to-end suite on the package of every other Debian architecture
#   under qemu, the Windows suites under Wine (x86-64), the zip's 32-bit program on
#   32-bit Wine; then the whole Linux suite under the sanitizers (mk/sanitize.mk),
#   whose build takes the processor time that the other line's steps leave (one
#   package check, valgrind or qemu process at a time); their output into
#   $(TEST_BESIDE_LOG), shown whole when both lines have ended.
TEST_SUITES = lint test-bench-counts test-install test-i686 test-package test-autopkgtest
TEST_SUITES_BESIDE = $(addprefix test-,$(CROSS_ARCHES)) test-windows test-windows32 \
  test-sanitize
TEST_SHARED = build win32 win64 windows package-zip $(addprefix package-,$(CROSS_ARCHES)) \
  $(CROSS_ARCHES)
TEST_BESIDE_LOG = $(BUILD)/test-beside.log
# A bare `make` builds everything, whatever the fragments above define first.
.DEFAULT_GOAL := all

all: build

tool-deps:
	@sh scripts/ensure-packages.sh $(TOOL_PACKAGES)

deps: tool-deps
	@sh scripts/ensure-packages.sh $(BUILD_PACKAGES)

test-deps: deps
	@sh scripts/ensure-packages.sh $(TEST_PACKAGES)

# A build folder that another generator made (Make, before the preset named Ninja) is
# configured anew: CMake refuses to change the generator of a folder.
configure:
	@if grep -qsx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' $(BUILD)/CMakeCache.txt; then \
	  rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles; fi
	@cmake --preset release $(CMAKE_FLAGS) >/dev/null

# The tool alone.
tool: tool-deps configure
	@cmake --build $(BUILD) -j$(JOBS) --target imgdir

# Everything: the tool, the tests, the fuzz targets' replays.
build: deps configure
	@cmake --build $(BUILD) -j$(JOBS)

# Runs the tool on IMAGE in $(BUILD)/run, where it writes log.txt, then shows the
# listing (CR dropped, bytes above 127 as M-...). A missing image is named as such;
# a listing is shown only when this run wrote one.
run: tool
	@image='$(IMAGE)'; \
	if [ ! -e "$$image" ]; then \
	  echo "make run: no image at '$$image' (name another with IMAGE=path)" >&2; exit 1; \
	fi; \
	image=$$(realpath -- "$$image") || exit 1; \
	mkdir -p $(BUILD)/run && cd $(BUILD)/run && rm -f log.txt || exit 1; \
	../imgdir "$$image"; status=$$?; \
	echo "exit status $$status"; \
	if [ -f log.txt ]; then \
	  echo "--- $(BUILD)/run/log.txt ---"; tr -d '\r' < log.txt | cat -v; \
	else \
	  echo "(no log.txt written)"; \
	fi; \
	exit $$status

install: tool
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last install from $(BUILD) placed (CMake's install manifest there);
# give the same PREFIX and DESTDIR.
uninstall:
	@sh scripts/uninstall.sh $(BUILD) "$(PREFIX)" "$(DESTDIR)"

# make install, then make uninstall, into a temporary staging root: no file is left. The
# manifest of an earlier real install from $(BUILD) is kept aside and put back, so that
# its make uninstall still works.
test-install: tool
	@root=$$(mktemp -d "$${TMPDIR:-/tmp}/imgdir-install-XXXXXX") || exit 1; \
	manifest=$(BUILD)/install_manifest.txt; \
	if [ -f "$$manifest" ]; then cp -p "$$manifest" "$$root.manifest"; fi; \
	trap 'rm -rf "$$root" "$$root.log"; \
	  if [ -f "$$root.manifest" ]; then mv -f "$$root.manifest" "$$manifest"; fi' EXIT; \
	$(MAKE) -s --no-print-directory install BUILD=$(BUILD) DESTDIR="$$root" >"$$root.log" && \
	  test -x "$$root$(PREFIX)/bin/imgdir" && \
	  $(MAKE) -s --no-print-directory uninstall BUILD=$(BUILD) DESTDIR="$$root" >>"$$root.log" || \
	  { cat "$$root.log"; echo "FAIL: make install, then make uninstall"; exit 1; }; \
	left=$$(find "$$root" ! -type d -o -name imgdir); \
	if [ -n "$$left" ]; then echo "FAIL: make uninstall left: $$left"; exit 1; fi; \
	echo "install: make install, then make uninstall, left no file"

# The build and every CTest test, with the options of the preset release (in
# CMakePresets.json, their one home).
check: build
	@ctest --preset release -j$(JOBS)

# The loop to run after a change: the build, and every CTest test but those labelled
# slow or scripts (the test preset quick; the docs checks, a few seconds, run). `make
# check` runs them all.
quick: build
	@ctest --preset quick -j$(JOBS)

test: test-deps check $(TEST_SHARED)
	@sh scripts/run-beside.sh $(TEST_BESIDE_LOG) \
	  "$(MAKE) --no-print-directory $(addprefix -o ,$(TEST_SHARED))" \
	  "$(TEST_SUITES)" "$(TEST_SUITES_BESIDE)"
	@echo "make test: every suite passed"

clean:
	rm -rf $(BUILD)
