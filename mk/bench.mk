# The counts that docs/performance.md shows (bench/counts.sh), for the floor and the two
# builds that users run: the Release build ($(BUILD)) and the program built as the
# Debian package builds it ($(BENCH_DEB_BUILD)):
#
#   make bench-counts       measures them and writes the table into docs/performance.md
#   make test-bench-counts  fails when the document's counts are not the builds'; part
#                           of make test
#
# Counts only: instructions, pages, system calls and sizes repeat from run to run on a
# busy machine as on an idle one. The wall-clock ratios are bench/bench.sh's, measured
# with the machine's load and written into the document by hand.

BENCH_DEB_BUILD := build-bench-deb
BENCH_DOC := docs/performance.md
BENCH_PROGRAMS = Release=$(BUILD)/imgdir "package (dh)=$(BENCH_DEB_BUILD)/imgdir:packaged"

.PHONY: bench-builds bench-counts test-bench-counts

# The package's program as debian/rules builds it: dh's CMake build type None with
# Debian's flags (dpkg-buildflags with hardening=+all and -DNDEBUG; dh's CMake build
# adds CPPFLAGS to the compilers' flags), without the tests. The image builder comes
# from the Release build.
bench-builds: tool-deps configure
	@sh scripts/ensure-packages.sh dpkg-dev valgrind strace tmux
	@cmake --build $(BUILD) -j$(JOBS) --target imgdir mkimage
	@set -e; \
	eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CPPFLAGS_MAINT_APPEND=-DNDEBUG \
	  dpkg-buildflags --export=sh)"; \
	cmake -S . -B $(BENCH_DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DIMGDIR_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$CFLAGS $$CPPFLAGS" -DCMAKE_CXX_FLAGS="$$CXXFLAGS $$CPPFLAGS" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$LDFLAGS" >/dev/null; \
	cmake --build $(BENCH_DEB_BUILD) -j$(JOBS) --target imgdir

bench-counts: bench-builds
	@MKIMAGE=$(BUILD)/tests/mkimage sh bench/counts.sh write $(BENCH_DOC) $(BENCH_PROGRAMS)

test-bench-counts: bench-builds
	@MKIMAGE=$(BUILD)/tests/mkimage sh bench/counts.sh check $(BENCH_DOC) $(BENCH_PROGRAMS)
