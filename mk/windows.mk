# The Windows build: the tool cross-built with mingw-w64 for 32-bit Windows (the
# target) and for x86-64, whose build is the one run under Wine by `make test`.
#
#   make windows        both builds: build-win32/imgdir.exe, build-win64/imgdir.exe
#   make test-windows   both builds, then the Windows suite, the console suite (in
#                       tmux panes) and the end-to-end suite under Wine, with the
#                       Wine prefix in build-win64/wineprefix (the unprivileged
#                       user's cases make a prefix of their own in a temporary folder)
#   make clean-windows  removes both build folders (and the Wine prefix in them)

WIN32_BUILD := $(call preset_dir,win32)
WIN64_BUILD := $(call preset_dir,win64)
# groff renders the manual as text for the Windows zip.
WINDOWS_PACKAGES = g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 groff-base
WINE_ENV = WINEPREFIX=$(abspath $(WIN64_BUILD))/wineprefix WINEDEBUG=-all

# xmllint reads the manifest back out of a program (tests/windows/check-exe-header.sh).
WIN32_PACKAGES = g++-mingw-w64-i686 groff-base libxml2-utils

# The Windows suites on one program, for a recipe that has `set -e` and Wine's
# environment: the Windows suite and the console suite with the helper programs of the
# build folder $(1), then the end-to-end suite on the program $(2), whose report
# locations $(3) resolves from the code base $(4).
windows_suites = bash tests/windows/run-wine-tests.sh $(1) $(BUILD)/tests/mkimage; \
  bash tests/windows/run-wine-console-tests.sh $(1) $(BUILD)/tests/mkimage; \
  LC_ALL=C.UTF-8 IMGDIR_E2E_LAUNCHER=wine IMGDIR_E2E_BINARY=$(2) \
    IMGDIR_E2E_ADDR2LINE=$(3) IMGDIR_E2E_CODE_BASE=$(4) $(BUILD)/tests/e2e_tests --gtest_brief=1

.PHONY: windows win32 win64 win32-deps windows-deps test-windows clean-windows

win32-deps:
	@sh scripts/ensure-packages.sh $(WIN32_PACKAGES)

windows-deps: win32-deps
	@sh scripts/ensure-packages.sh $(WINDOWS_PACKAGES)

# The 32-bit build has this one rule: the zip (mk/package.mk) and the suites take it
# from here. umask 022: what it makes reaches the zip with the modes of the install
# rules. WIN32_TARGETS, when given, builds only those targets: the reproducibility
# check's second build (scripts/check-reproducible.sh) makes the zip's files alone
# (imgdir_shipped), not the Windows tests, which it never runs.
WIN32_TARGETS ?=
win32: win32-deps
	@umask 022 && cmake --preset win32 >/dev/null
	@umask 022 && cmake --build $(WIN32_BUILD) -j$(JOBS) $(addprefix --target ,$(WIN32_TARGETS)) \
	  -- --no-print-directory

win64: windows-deps
	@cmake --preset win64 >/dev/null
	@cmake --build $(WIN64_BUILD) -j$(JOBS) -- --no-print-directory

windows: windows-deps win32 win64

test-windows: windows build
	@for build in $(WIN32_BUILD) $(WIN64_BUILD); do \
	  sh tests/windows/check-version-resource.sh $$build/imgdir.exe \
	    "$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $$build/CMakeCache.txt)" || exit 1; \
	  sh tests/windows/check-exe-header.sh $$build/imgdir.exe || exit 1; \
	done
	@set -e; export $(WINE_ENV); \
	$(call windows_suites,$(WIN64_BUILD),$(abspath $(WIN64_BUILD))/imgdir.exe,x86_64-w64-mingw32-addr2line,140000000)

clean-windows:
	rm -rf $(WIN32_BUILD) $(WIN64_BUILD)
