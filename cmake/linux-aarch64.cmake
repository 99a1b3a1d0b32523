# Cross-builds for 64-bit ARM Linux (Debian's arm64) with the aarch64-linux-gnu tool chain:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
# The programs run on an x86-64 machine under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(IMGDIR_LINUX_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
