# The part of the mingw-w64 tool chain files that both architectures share; each sets
# CMAKE_SYSTEM_PROCESSOR and IMGDIR_MINGW_TRIPLET before including this.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${IMGDIR_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${IMGDIR_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${IMGDIR_MINGW_TRIPLET}-windres)

# Headers and libraries come from the tool chain's own tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${IMGDIR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
