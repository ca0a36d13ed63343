# Cross-builds for 64-bit Windows with Debian's mingw-w64; tests run under Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTROVA_MINGW_TRIPLET x86_64-w64-mingw32)

# The POSIX thread model: GCC 12's win32 model has no std::thread or
# std::mutex, and winpthread is linked in statically below anyway.
find_program(CMAKE_C_COMPILER NAMES ${KESTROVA_MINGW_TRIPLET}-gcc-posix ${KESTROVA_MINGW_TRIPLET}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KESTROVA_MINGW_TRIPLET}-g++-posix
             ${KESTROVA_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KESTROVA_MINGW_TRIPLET}-windres)

# Only the cross environment's headers and libraries, never the build host's
# (a Linux libpng or SDL2 must not be picked up).
set(CMAKE_FIND_ROOT_PATH /usr/${KESTROVA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is self-contained: no libstdc++, libgcc or winpthread DLLs
# beside the .exe, only the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and test discovery) run the .exe files through Wine when it is there:
# its 64-bit loader itself where it can be found, as the wine wrapper may pick
# the 32-bit one, which starts a 64-bit program as a process of its own.
find_program(KESTROVA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KESTROVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROVA_WINE})
endif()
