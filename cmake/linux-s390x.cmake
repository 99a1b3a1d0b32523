# Cross-builds for IBM Z Linux (Debian's s390x), a big-endian machine, with the
# s390x-linux-gnu tool chain:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
# The programs run on an x86-64 machine under qemu-s390x (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(IMGDIR_LINUX_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
