# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler, the
# variant with POSIX threads (package g++-mingw-w64-x86-64-posix), so that
# std::thread works. Everything is linked statically: vidrask.exe needs no
# DLL beside it (no libstdc++, libgcc or winpthread DLL).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(vidrask_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vidrask_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vidrask_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${vidrask_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${vidrask_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
