# Cross-builds for 32-bit x86 Linux with Debian's i686-linux-gnu tool chain:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# The programs run on an x86-64 machine under qemu-i386 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(IMGDIR_LINUX_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
