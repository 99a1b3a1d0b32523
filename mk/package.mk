# The packages, into $(DIST), each path printed:
#
#   make package-deb    the Debian packages, made the Debian way from debian/
#                       (scripts/debian-package.sh: the source package, then
#                       `dpkg-buildpackage -us -uc -b` on it, the tests run during the
#                       build unless DEB_BUILD_OPTIONS=nocheck):
#                       dist/imgdir_<version>_amd64.deb (the static Linux tool, its
#                       manual, the documents, the sample image) and
#                       dist/imgdir-dbgsym_<version>_amd64.deb (its debug information,
#                       made by dh_strip); needs no Windows tool chain
#   make package-zip    dist/imgdir-<version>-win32.zip (the 32-bit Windows tool, its
#                       manual as text, the documents, the sample image) and
#                       dist/imgdir-<version>-win32-debug.zip (its debug file), with CPack
#   make package        both, and the Debian packages for arm64 and armhf
#                       (make package-arm64, make package-armhf: mk/cross.mk)
#   make test-package   the packages made (without the tests during the build), then
#                       checked (tests/package/check-packages.sh), their documents'
#                       examples run (docs/check-examples.sh), the packages made once
#                       more from a copy of the sources in another folder, which must
#                       give the same bytes (scripts/check-reproducible.sh), and the
#                       source package made with `dpkg-buildpackage -S`, checked by
#                       lintian, and built as an unprivileged user with no network, the
#                       tests included, into the same bytes
#                       (tests/package/check-source-package.sh); part of make test
#   make test-autopkgtest  the package's autopkgtest (debian/tests) with autopkgtest in a
#                       throwaway root (tests/package/run-autopkgtest.sh); part of
#                       make test
#
# The Debian packages are built in build-deb/ARCH/, their time stamps the date of
# debian/changelog's latest entry (as dpkg-buildpackage sets them); the zip comes from
# the 32-bit Windows build folder, which `make win32` (mk/windows.mk) builds, its time
# stamps the time of the last commit (SOURCE_DATE_EPOCH). The build folders' paths
# leave no trace.

DIST ?= dist
# What dpkg-buildpackage needs: build-essential, which it takes as given (a minimal
# system lacks it), and debian/control's Build-Depends (the tests' among them).
PACKAGE_PACKAGES = dpkg-dev build-essential debhelper $(BUILD_PACKAGES) tmux man-db groff-base cpmtools
PACKAGE_ZIP_PACKAGES = zip
PACKAGE_TEST_PACKAGES = lintian devscripts unzip file binutils binutils-mingw-w64-i686 git \
  wine64 cpmtools util-linux
AUTOPKGTEST_PACKAGES = autopkgtest mmdebstrap
# The zip's time: the last commit's, or where there is none (no git on the machine, or
# sources that are no git checkout) the date of debian/changelog's latest entry, as the
# Debian packages take it. Taken once, by the first make, and handed on to every make
# and script it starts: make test installs git on the way (for the package checks), and
# the zip made before that must be compared with one made by the same time.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(or $(shell git log -1 --format=%ct 2>/dev/null),$(shell \
  date -d "$$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)" +%s 2>/dev/null))
endif
export SOURCE_DATE_EPOCH
# This machine's own Debian architecture: the other ones' packages are mk/cross.mk's.
PACKAGE_ARCH := $(shell dpkg --print-architecture 2>/dev/null)

# Neither: a goal that makes the zip stops here, before anything is built.
PACKAGE_GOALS = package package-zip test-package test-windows32 test
ifneq ($(filter $(PACKAGE_GOALS),$(MAKECMDGOALS)),)
ifeq ($(shell echo '$(SOURCE_DATE_EPOCH)' | grep -x '[0-9][0-9]*'),)
$(error make $(filter $(PACKAGE_GOALS),$(MAKECMDGOALS)): no time for the zip: no commit and \
  no date in debian/changelog; give it as SOURCE_DATE_EPOCH=<seconds since 1970>)
endif
endif

# CPack in the build folder $(1), whose packages named $(2) go to $(DIST) in place of
# the old ones there. For a recipe with `set -e` and umask 022.
cpack_into_dist = rm -f $(addprefix $(DIST)/,$(2)); rm -rf $(1)/packages; \
  (cd $(1) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -B "$$PWD/packages" \
    >packages.log 2>&1) || { cat $(1)/packages.log; exit 1; }; \
  find $(1)/packages -maxdepth 1 -type f -name 'imgdir*' -exec cp {} $(DIST)/ \;
# SHA256SUMS in $(DIST), rewritten by every package goal: the SHA-256 of each package
# there, as `sha256sum -c SHA256SUMS` checks them (and certutil or Get-FileHash shows
# them on Windows). Written under a name of this shell's own, then renamed, so that
# packages made side by side (make -j) do not write into one file.
write_sums = cd $(DIST) && find . -maxdepth 1 -type f -name 'imgdir*' | sed 's|^\./||' | \
  LC_ALL=C sort | xargs -r sha256sum >SHA256SUMS.new.$$$$ && mv SHA256SUMS.new.$$$$ SHA256SUMS
list_packages = ls -l $(addprefix $(DIST)/,$(1)) | awk '{ print "  " $$NF ": " $$5 " bytes" }'

.PHONY: package package-deb package-zip package-deps package-zip-deps test-package \
  test-autopkgtest

package-deps: tool-deps
	@sh scripts/ensure-packages.sh $(PACKAGE_PACKAGES)

package-zip-deps: win32-deps
	@sh scripts/ensure-packages.sh $(PACKAGE_ZIP_PACKAGES)

package: package-deb package-zip

package-deb: package-deps
	@echo "make package-deb: dpkg-buildpackage -us -uc -b ($(PACKAGE_ARCH))"
	@sh scripts/debian-package.sh $(PACKAGE_ARCH) $(DIST) -J$(JOBS)
	@$(write_sums)

package-zip: package-zip-deps win32
	@set -e; umask 022; mkdir -p $(DIST); \
	$(call cpack_into_dist,$(WIN32_BUILD),imgdir-*-win32.zip imgdir-*-win32-debug.zip)
	@$(write_sums)
	@$(call list_packages,imgdir-*-win32*.zip SHA256SUMS)

# The packages of make test are made without running the tests during the build: make
# check has run them, and check-source-package.sh runs them again in the build from
# the source package, under Debian's build flags, as an unprivileged user with no
# network. The Debian package is made without the Windows tool chain: its recipe names
# none.
test-package: export DEB_BUILD_OPTIONS = nocheck
test-package: package
	@sh scripts/ensure-packages.sh $(PACKAGE_TEST_PACKAGES)
	@! $(MAKE) -n --no-print-directory package-deb | grep -E 'mingw|win32' || \
	  { echo "FAIL: make package-deb reaches for the Windows build"; exit 1; }
	@sh tests/package/check-packages.sh $(DIST) examples/sample.img
	@sh docs/check-examples.sh $(DIST)
	@sh scripts/check-reproducible.sh $(DIST)
	@env -u DEB_BUILD_OPTIONS sh tests/package/check-source-package.sh $(DIST) build-deb/$(PACKAGE_ARCH)

test-autopkgtest: package-deb
	@sh scripts/ensure-packages.sh $(AUTOPKGTEST_PACKAGES)
	@sh tests/package/run-autopkgtest.sh $(DIST) build-deb/$(PACKAGE_ARCH)
