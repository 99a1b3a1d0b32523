# The 32-bit Windows tool as it is shipped: the exe unpacked from the zip (with the
# debug file of the debug zip beside it), run on the route that
# tests/windows/wine32-route.sh makes (Debian's 32-bit Wine under qemu-i386, cached
# outside the checkout), through the same suites as the x86-64 build:
#
#   make test-windows32   the zips, then the Windows suite, the console suite and
#                         the end-to-end suite on the 32-bit route (part of make test)
#
# qemu-user writes no trap number into a 32-bit signal frame, and Wine names a hardware
# fault by that number: the suite leaves out its processor-fault rows here and says so
# (the raised exceptions run, every one of them). Those rows, and a listing, run
# instead on a whole emulated 32-bit PC (tests/windows/run-wine32-system-tests.sh:
# qemu-system-i386 booting Debian's linux-image-686 once, with the route's Wine).

WIN32_UNPACKED = $(WIN32_BUILD)/unpacked
WIN32_PREFIX = $(abspath $(WIN32_BUILD))/wineprefix
WIN32_NO_HARDWARE_FAULTS = qemu-user writes no trap number into a 32-bit signal frame, and \
  Wine names a hardware fault by it

.PHONY: test-windows32

test-windows32: windows-deps win32 package-zip build
	@sh scripts/ensure-packages.sh unzip qemu-system-x86 cpio
	@set -e; route=$$(bash tests/windows/wine32-route.sh); \
	version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WIN32_BUILD)/CMakeCache.txt); \
	rm -rf $(WIN32_UNPACKED) $(WIN32_PREFIX); mkdir -p $(WIN32_UNPACKED); \
	for zip in $(DIST)/imgdir-$$version-win32.zip $(DIST)/imgdir-$$version-win32-debug.zip; do \
	  [ ! -f "$$zip" ] || unzip -q -o "$$zip" -d $(WIN32_UNPACKED); \
	done; \
	exe=$$(cd $(WIN32_UNPACKED)/imgdir-$$version-win32 && pwd)/imgdir.exe; \
	cp -a "$$route/prefix" $(WIN32_PREFIX); \
	echo "32-bit Windows: $$exe on $$route"; \
	export PATH="$$route/bin:$$PATH" WINEPREFIX=$(WIN32_PREFIX) WINEDEBUG=-all \
	  IMGDIR_WINE_PREFIX_TEMPLATE="$$route/prefix" IMGDIR_WINE_TOOL="$$exe" \
	  IMGDIR_WINE_NO_HARDWARE_FAULTS="$(WIN32_NO_HARDWARE_FAULTS)"; \
	$(call windows_suites,$(WIN32_BUILD),"$$exe",i686-w64-mingw32-addr2line,0); \
	sh tests/windows/run-wine32-system-tests.sh "$$route" "$$exe" \
	  $(WIN32_BUILD)/tests/windows/fault_probe.exe $(BUILD)/tests/mkimage
