# The part of the Linux cross tool chain files that every architecture shares; each sets
# CMAKE_SYSTEM_PROCESSOR and IMGDIR_LINUX_TRIPLET (Debian's g++-<triplet> package)
# before including this.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${IMGDIR_LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${IMGDIR_LINUX_TRIPLET}-g++)

# Headers and libraries come from the tool chain's own tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${IMGDIR_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
