# The 32-bit x86 Linux build: the tool cross-built with Debian's i686-linux-gnu tool
# chain. This machine's kernel may not run 32-bit programs, so `make test` runs the
# build under qemu-i386 (user-mode emulation, Debian's qemu-user).
#
#   make i686         build-i686/imgdir, its fault probe (tests/posix), and the unit
#                     tests build-i686/tests/unit_tests
#                     (with GoogleTest built from Debian's sources: its packaged
#                     libraries are x86-64 only)
#   make test-i686    the build, then under qemu-i386 the unit tests (processor faults,
#                     the error stop and the back-trace as 32-bit code) and the
#                     end-to-end suite against the tool; its report locations are
#                     looked up with i686-linux-gnu-addr2line
#   make clean-i686   removes the build folder

I686_BUILD := $(call preset_dir,i686)
I686_PACKAGES = g++-i686-linux-gnu qemu-user googletest
# The report gives offsets from the load address, as the native build does: code base 0.
I686_E2E_ENV = IMGDIR_E2E_LAUNCHER=qemu-i386 IMGDIR_E2E_BINARY=$(abspath $(I686_BUILD))/imgdir \
  IMGDIR_E2E_FAULT_PROBE=$(abspath $(I686_BUILD))/tests/posix/fault_probe \
  IMGDIR_E2E_ADDR2LINE=i686-linux-gnu-addr2line IMGDIR_E2E_CODE_BASE=0

.PHONY: i686 i686-deps test-i686 clean-i686

i686-deps:
	@sh scripts/ensure-packages.sh $(I686_PACKAGES)

i686: i686-deps
	@cmake --preset i686 >/dev/null
	@cmake --build $(I686_BUILD) -j$(JOBS) --target imgdir fault_probe unit_tests -- \
	  --no-print-directory

# The unit tests run in their build folder, as ctest runs the native ones.
test-i686: i686 build
	@cd $(I686_BUILD)/tests && qemu-i386 ./unit_tests --gtest_brief=1
	@$(I686_E2E_ENV) $(BUILD)/tests/e2e_tests --gtest_brief=1

clean-i686:
	rm -rf $(I686_BUILD)
