# Linux builds for other processors: the tool cross-built the Debian way and run under
# qemu-user (user-mode emulation) on this machine. One rule set serves every Debian
# release architecture other than this machine's own, each in CROSS_ARCHES by its
# Debian name:
#
#   arm64     64-bit ARM (aarch64-linux-gnu, qemu-aarch64)
#   armel     32-bit ARM, soft floating point (arm-linux-gnueabi, qemu-arm)
#   armhf     32-bit ARM with hardware floating point (arm-linux-gnueabihf, qemu-arm)
#   i386      32-bit x86 (i686-linux-gnu, qemu-i386)
#   mips64el  64-bit MIPS, little-endian (mips64el-linux-gnuabi64, qemu-mips64el)
#   ppc64el   64-bit POWER, little-endian (powerpc64le-linux-gnu, qemu-ppc64le)
#   riscv64   64-bit RISC-V (riscv64-linux-gnu, qemu-riscv64)
#   s390x     IBM Z, a big-endian machine (s390x-linux-gnu, qemu-s390x): the proof that
#             nothing the tool reads or writes depends on byte order
#
#   make ARCH         the Debian package's build (make package-ARCH: dpkg-buildpackage
#                     -a ARCH), whose unstripped program the suite runs, the one that
#                     the package holds stripped (the same build ID), with the fault
#                     probe (tests/posix/fault_probe) built after it in dh's build
#                     folder; nothing else, since the suite runs this machine's own
#                     end-to-end test program
#   make test-ARCH    the build, then the end-to-end suite (build/tests/e2e_tests)
#                     against the tool under qemu: the listing, the error stops and
#                     their reports resolved with the tool chain's addr2line (the
#                     documents' recipe, tests/check-report-lines.sh, among them), the
#                     console on a real terminal, the null read of the fault probe
#   make test-cross   every one of them
#   make clean-ARCH   removes the build folder
#
#   make package-ARCH the Debian package of ARCH (below)

CROSS_ARCHES = arm64 armel armhf i386 mips64el ppc64el riscv64 s390x
CROSS_TRIPLET_arm64 = aarch64-linux-gnu
CROSS_TRIPLET_armel = arm-linux-gnueabi
CROSS_TRIPLET_armhf = arm-linux-gnueabihf
CROSS_TRIPLET_i386 = i686-linux-gnu
CROSS_TRIPLET_mips64el = mips64el-linux-gnuabi64
CROSS_TRIPLET_ppc64el = powerpc64le-linux-gnu
CROSS_TRIPLET_riscv64 = riscv64-linux-gnu
CROSS_TRIPLET_s390x = s390x-linux-gnu
CROSS_QEMU_arm64 = qemu-aarch64
CROSS_QEMU_armel = qemu-arm
CROSS_QEMU_armhf = qemu-arm
CROSS_QEMU_i386 = qemu-i386
CROSS_QEMU_mips64el = qemu-mips64el
CROSS_QEMU_ppc64el = qemu-ppc64le
CROSS_QEMU_riscv64 = qemu-riscv64
CROSS_QEMU_s390x = qemu-s390x
# The tool chain (its addr2line comes with it, binutils-TRIPLET) and qemu-user.
CROSS_PACKAGES = qemu-user $(foreach arch,$(CROSS_ARCHES),g++-$(CROSS_TRIPLET_$(arch)))

# The suite's tests run side by side (as ctest runs them natively), in this many
# processes: most of its time is qemu starting programs.
CROSS_SHARDS ?= 4

# The architectures that have a Debian package (all of them), and each build folder: dh's
# in the package's build (scripts/debian-package.sh), or a CMake preset's.
CROSS_PACKAGE_ARCHES = $(CROSS_ARCHES)
$(foreach arch,$(CROSS_ARCHES),$(eval CROSS_BUILD_$(arch) := $(if $(filter $(arch),\
  $(CROSS_PACKAGE_ARCHES)),build-deb/$(arch)/source/build-package,\
  $(call preset_dir,$(arch)))))
cross_build = $(CROSS_BUILD_$(1))
# Report locations count from 0: offsets from the load address for a static-pie
# program, the addresses themselves for one linked at fixed addresses (where the tool
# chain has no static-pie start file); addr2line takes either.
cross_e2e_env = IMGDIR_E2E_LAUNCHER=$(CROSS_QEMU_$(1)) \
  IMGDIR_E2E_BINARY=$(abspath $(call cross_build,$(1)))/imgdir \
  IMGDIR_E2E_FAULT_PROBE=$(abspath $(call cross_build,$(1)))/tests/posix/fault_probe \
  IMGDIR_E2E_ADDR2LINE=$(CROSS_TRIPLET_$(1))-addr2line IMGDIR_E2E_CODE_BASE=0

.PHONY: cross-deps test-cross $(CROSS_ARCHES) $(addprefix test-,$(CROSS_ARCHES)) \
  $(addprefix clean-,$(CROSS_ARCHES))

cross-deps:
	@sh scripts/ensure-packages.sh $(CROSS_PACKAGES)

test-cross: $(addprefix test-,$(CROSS_ARCHES))

# The build of an architecture with a Debian package: the package, then the fault
# probe in dh's build folder; the suite's program is the package's (the staged
# package tree, debian/imgdir/, holds it stripped, with the same build ID).
build_id = LC_ALL=C readelf -n $(1) | sed -n 's/^ *Build ID: *//p'
define cross_package_build
$(1): package-$(1)
	@cmake --build $(call cross_build,$(1)) -j$$(JOBS) --target fault_probe -- \
	  --no-print-directory >/dev/null
	@test -n "$$$$($(call build_id,$(call cross_build,$(1))/imgdir))" && \
	  test "$$$$($(call build_id,$(call cross_build,$(1))/imgdir))" = \
	    "$$$$($(call build_id,build-deb/$(1)/source/debian/imgdir/usr/bin/imgdir))" || \
	  { echo "FAIL: $(call cross_build,$(1))/imgdir is not the program of the $(1) package"; \
	    exit 1; }
endef
# The build of an architecture without one: its CMake preset.
define cross_preset_build
$(1): cross-deps
	@cmake --preset $(1) >/dev/null
	@cmake --build $(call cross_build,$(1)) -j$$(JOBS) --target imgdir fault_probe -- \
	  --no-print-directory
endef

define cross_rules
$(if $(filter $(1),$(CROSS_PACKAGE_ARCHES)),$(call cross_package_build,$(1)),$(call cross_preset_build,$(1)))

test-$(1): $(1) build
	@echo "end-to-end suite on $(1), under $(CROSS_QEMU_$(1)), in $(CROSS_SHARDS) shards"
	@$(call cross_e2e_env,$(1)) sh scripts/run-shards.sh $(CROSS_SHARDS) \
	  $$(BUILD)/tests/e2e_tests --gtest_brief=1

clean-$(1):
	rm -rf $(if $(filter $(1),$(CROSS_PACKAGE_ARCHES)),build-deb/$(1),$(call cross_build,$(1)))
endef
$(foreach arch,$(CROSS_ARCHES),$(eval $(call cross_rules,$(arch))))

# --- the Debian packages for the ARM builds -------------------------------------------
#
# `make package` makes them beside the amd64 one: dist/imgdir_<version>_ARCH.deb and
# dist/imgdir-dbgsym_<version>_ARCH.deb for each ARCH of CROSS_PACKAGE_ARCHES, in the
# same steps as the amd64 package (scripts/debian-package.sh), with
# `dpkg-buildpackage -a ARCH` and Debian's cross tool chain, no tool chain file of ours
# (debhelper tells CMake the target):
#
#   make package-ARCH   the package and its dbgsym, each copied into $(DIST) in place of
#                       its older one there, their paths printed
#
# tests/package/check-packages.sh checks each (with tests/package/check-cross-package.sh:
# its fields and files, lintian, the packaged program under qemu) and
# scripts/check-reproducible.sh makes them again from a copy of the sources.

.PHONY: $(addprefix package-,$(CROSS_PACKAGE_ARCHES))

package: $(addprefix package-,$(CROSS_PACKAGE_ARCHES))

define cross_package_rules
package-$(1): cross-deps package-deps
	@echo "make package-$(1): dpkg-buildpackage -us -uc -b -a $(1)"
	@sh scripts/debian-package.sh $(1) $$(DIST) -J$$(JOBS)
	@$$(write_sums)
endef
$(foreach arch,$(CROSS_PACKAGE_ARCHES),$(eval $(call cross_package_rules,$(arch))))
