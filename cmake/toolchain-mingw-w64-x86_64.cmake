# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::jthread).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
# scripts/build-windows.sh installs the packages and runs this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORIX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 sysroot only (zlib from libz-mingw-w64-dev), or
# from a Windows Qt 6 for mingw given as QUORIX_WINDOWS_QT (its folder holding lib/cmake/Qt6;
# Qt's build tools then come from the host's Qt of the same version, QT_HOST_PATH=/usr).
set(CMAKE_FIND_ROOT_PATH /usr/${QUORIX_MINGW_TRIPLET})
if(QUORIX_WINDOWS_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORIX_WINDOWS_QT})
  list(APPEND CMAKE_PREFIX_PATH ${QUORIX_WINDOWS_QT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that stand alone: no libstdc++, libgcc, winpthread or zlib DLL to ship beside them.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine (ctest adds it in front of every test command).
find_program(QUORIX_WINE wine)
if(QUORIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORIX_WINE})
endif()

# Header-only CLI11 and GoogleTest's sources come from the Debian host packages.
set(QUORIX_CLI11_INCLUDE_DIR /usr/include CACHE PATH "folder holding CLI/CLI.hpp")
set(QUORIX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
