# Cross compiling for 64-bit Windows with MinGW-w64 GCC from a Linux host.
#   cmake -S <source> -B <build> -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake ...
# Used for the Windows test program (tests/wine) and for the whole installer, which also needs
# Qt 5.15, libcurl and QuaZip built for the same target: list their install folders in
# KORVANE_WINDOWS_PREFIX (see "Building for Windows" in docs/windows.md).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TRIPLET x86_64-w64-mingw32 CACHE STRING "Target triplet of the MinGW-w64 tools")
set(KORVANE_WINDOWS_PREFIX "" CACHE STRING "Install folders of the Windows builds of Qt, libcurl and QuaZip")

# The POSIX thread model gives std::thread and std::mutex, which the installer uses.
find_program(CMAKE_C_COMPILER NAMES ${KORVANE_MINGW_TRIPLET}-gcc-posix ${KORVANE_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KORVANE_MINGW_TRIPLET}-g++-posix ${KORVANE_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KORVANE_MINGW_TRIPLET}-windres REQUIRED)

# Libraries, headers and packages come from the target's folders only, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET} ${KORVANE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Emulator for running target programs at build or test time (CTest, try_run).
find_program(KORVANE_WINE NAMES wine)
if(KORVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE})
endif()
