# The packages, made with CPack into $(DIST):
#
#   make package        dist/imgdir_<version>_amd64.deb (the static Linux tool, its
#                       manual, the documents), dist/imgdir-dbgsym_<version>_amd64.deb
#                       (its debug information; packaging/make-dbgsym.sh) and
#                       dist/imgdir-<version>-win32.zip
#                       (the 32-bit Windows tool, its manual as text, the documents);
#                       the same Debian packages for arm64 and armhf (mk/cross.mk)
#   make test-package   the packages made, then checked (tests/package/check-packages.sh)
#                       and made once more from a copy of the sources in another folder,
#                       which must give the same bytes (scripts/check-reproducible.sh);
#                       part of make test
#
# The Debian package comes from a build folder of its own, $(PACKAGE_BUILD), the zip
# from the 32-bit Windows build folder, which `make win32` (mk/windows.mk) builds.
# Time stamps in the packages are the time of the last commit (SOURCE_DATE_EPOCH); the
# build folders' paths leave no trace.

DIST ?= dist
PACKAGE_BUILD ?= build-package
PACKAGE_PACKAGES = dpkg-dev groff-base zip binutils
PACKAGE_TEST_PACKAGES = lintian unzip file binutils git wine64
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)

.PHONY: package package-deps test-package

package-deps: tool-deps
	@sh scripts/ensure-packages.sh $(PACKAGE_PACKAGES)

# umask 022: the files reach the packages with the modes that the install rules give.
package: package-deps win32
	@test -n "$(SOURCE_DATE_EPOCH)" || { echo "make package: set SOURCE_DATE_EPOCH" \
	  "(the sources are no git checkout)" >&2; exit 1; }
	@umask 022 && cmake --preset package -B $(PACKAGE_BUILD) >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j$(JOBS) --target imgdir -- --no-print-directory
	@mkdir -p $(DIST) && rm -f $(DIST)/imgdir_*.deb $(DIST)/imgdir-dbgsym_*.deb $(DIST)/imgdir-*.zip
	@set -e; umask 022; export SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH); \
	for build in $(PACKAGE_BUILD) $(WIN32_BUILD); do \
	  rm -rf $$build/packages; \
	  (cd $$build && cpack -B "$$PWD/packages" >packages.log 2>&1) \
	    || { cat $$build/packages.log; exit 1; }; \
	  find $$build/packages -maxdepth 1 -type f -name 'imgdir*' -exec cp {} $(DIST)/ \; ; \
	done
	@umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) \
	  sh packaging/make-dbgsym.sh $(PACKAGE_BUILD)/imgdir $(DIST)
	@for packages in $(CROSS_PACKAGE_DIRS); do cp $$packages/imgdir*.deb $(DIST)/; done
	@cd $(DIST) && ls -l imgdir_*.deb imgdir-dbgsym_*.deb imgdir-*.zip | awk '{ print "  " $$NF ": " $$5 " bytes" }'

test-package: package
	@sh scripts/ensure-packages.sh $(PACKAGE_TEST_PACKAGES)
	@sh tests/package/check-packages.sh $(DIST) examples/sample.img
	@sh scripts/check-reproducible.sh $(DIST)
