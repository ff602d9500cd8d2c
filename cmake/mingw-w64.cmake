# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads, so std::thread works):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DFERRANT_WIN_DEPS=$(scripts/win-deps)
# FERRANT_WIN_DEPS is the prefix scripts/win-deps prints (the C libraries built for Windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FERRANT_WIN_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FERRANT_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FERRANT_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${FERRANT_WIN_HOST}-windres)

set(FERRANT_WIN_DEPS "$ENV{FERRANT_WIN_DEPS}" CACHE PATH "Prefix of the Windows libraries (scripts/win-deps)")
set(CMAKE_FIND_ROOT_PATH /usr/${FERRANT_WIN_HOST} ${FERRANT_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry the C and C++ runtimes and winpthread inside them: one .exe, no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests and tools run the built programs under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
