# The packages, made with CPack into $(DIST):
#
#   make package-deb    dist/imgdir_<version>_amd64.deb (the static Linux tool, its
#                       manual, the documents, the sample image) and
#                       dist/imgdir-dbgsym_<version>_amd64.deb (its debug information;
#                       packaging/make-dbgsym.sh); needs no Windows tool chain
#   make package-zip    dist/imgdir-<version>-win32.zip (the 32-bit Windows tool, its
#                       manual as text, the documents, the sample image) and
#                       dist/imgdir-<version>-win32-debug.zip (its debug file)
#   make package        both, and the same Debian packages for arm64 and armhf
#                       (mk/cross.mk)
#   make test-package   the packages made, then checked (tests/package/check-packages.sh),
#                       their documents' examples run (docs/check-examples.sh), and the
#                       packages made once more from a copy of the sources in another
#                       folder, which must give the same bytes (scripts/check-reproducible.sh);
#                       part of make test
#
# The Debian package comes from a build folder of its own, $(PACKAGE_BUILD), the zip
# from the 32-bit Windows build folder, which `make win32` (mk/windows.mk) builds.
# Time stamps in the packages are the time of the last commit (SOURCE_DATE_EPOCH); the
# build folders' paths leave no trace.

DIST ?= dist
PACKAGE_BUILD := $(call preset_dir,package)
PACKAGE_PACKAGES = dpkg-dev binutils
PACKAGE_ZIP_PACKAGES = zip
PACKAGE_TEST_PACKAGES = lintian unzip file binutils binutils-mingw-w64-i686 git wine64 cpmtools
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
# This machine's own Debian architecture: the other ones' packages are mk/cross.mk's.
PACKAGE_ARCH := $(shell dpkg --print-architecture 2>/dev/null)

# Each package's time stamps come from SOURCE_DATE_EPOCH: without it (sources that are
# no git checkout, such as a `git archive` tree) a package goal stops here, before
# anything is built.
PACKAGE_GOALS = package package-deb package-zip test-package test-windows32 test
ifneq ($(filter $(PACKAGE_GOALS),$(MAKECMDGOALS)),)
ifeq ($(shell echo '$(SOURCE_DATE_EPOCH)' | grep -x '[0-9][0-9]*'),)
$(error make $(filter $(PACKAGE_GOALS),$(MAKECMDGOALS)): the sources are no git checkout; \
  give the packages' time as SOURCE_DATE_EPOCH=<seconds since 1970>, for instance \
  SOURCE_DATE_EPOCH=$$(date +%s))
endif
endif

# CPack in the build folder $(1), whose packages named $(2) go to $(DIST) in place of
# the old ones there. For a recipe with `set -e` and umask 022.
cpack_into_dist = rm -f $(addprefix $(DIST)/,$(2)); rm -rf $(1)/packages; \
  (cd $(1) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -B "$$PWD/packages" \
    >packages.log 2>&1) || { cat $(1)/packages.log; exit 1; }; \
  find $(1)/packages -maxdepth 1 -type f -name 'imgdir*' -exec cp {} $(DIST)/ \;
list_packages = cd $(DIST) && ls -l $(1) | awk '{ print "  " $$NF ": " $$5 " bytes" }'

.PHONY: package package-deb package-zip package-deps package-zip-deps test-package

package-deps: tool-deps
	@sh scripts/ensure-packages.sh $(PACKAGE_PACKAGES)

package-zip-deps: win32-deps
	@sh scripts/ensure-packages.sh $(PACKAGE_ZIP_PACKAGES)

package: package-deb package-zip

# umask 022: the files reach the packages with the modes that the install rules give.
package-deb: package-deps
	@umask 022 && cmake --preset package >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j$(JOBS) --target imgdir -- --no-print-directory
	@set -e; umask 022; mkdir -p $(DIST); \
	$(call cpack_into_dist,$(PACKAGE_BUILD),imgdir_*_$(PACKAGE_ARCH).deb imgdir-dbgsym_*_$(PACKAGE_ARCH).deb); \
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) \
	  sh packaging/make-dbgsym.sh $(PACKAGE_BUILD)/imgdir $(PACKAGE_BUILD)/packages; \
	cp $(PACKAGE_BUILD)/packages/imgdir-dbgsym_*.deb $(DIST)/
	@$(call list_packages,imgdir_*_$(PACKAGE_ARCH).deb imgdir-dbgsym_*_$(PACKAGE_ARCH).deb)

package-zip: package-zip-deps win32
	@set -e; umask 022; mkdir -p $(DIST); \
	$(call cpack_into_dist,$(WIN32_BUILD),imgdir-*-win32.zip imgdir-*-win32-debug.zip)
	@$(call list_packages,imgdir-*-win32*.zip)

# The Debian package is made without the Windows tool chain: its recipe names none.
test-package: package
	@sh scripts/ensure-packages.sh $(PACKAGE_TEST_PACKAGES)
	@! $(MAKE) -n --no-print-directory package-deb | grep -E 'mingw|win32' || \
	  { echo "FAIL: make package-deb reaches for the Windows build"; exit 1; }
	@sh tests/package/check-packages.sh $(DIST) examples/sample.img
	@sh docs/check-examples.sh $(DIST)
	@sh scripts/check-reproducible.sh $(DIST)
