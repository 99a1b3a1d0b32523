# Cross-builds for 32-bit ARM Linux with hardware floating point (Debian's armhf) with
# the arm-linux-gnueabihf tool chain:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
# The programs run on an x86-64 machine under qemu-arm (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(IMGDIR_LINUX_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
