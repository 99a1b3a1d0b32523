# Cross-builds for 32-bit or 64-bit Windows with the mingw-w64 tool chain:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(IMGDIR_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${IMGDIR_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${IMGDIR_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${IMGDIR_MINGW_TRIPLET}-windres)

# Headers and libraries come from the tool chain's own tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${IMGDIR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build runs alone: no libgcc, libstdc++ or winpthread DLL beside it.
# A 32-bit report gives code addresses as they are, so the program always loads at its
# own base address, where the addresses match the file's (addr2line -e imgdir.exe).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--disable-dynamicbase")
