# Cross build of romsend.exe for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix: the variant with POSIX threads, which
# std::thread and GoogleTest need):
#   cmake -S . -B build-windows -G Ninja \
#     --toolchain cmake/x86_64-w64-mingw32.cmake
# The programs link statically: romsend.exe needs nothing but Windows' own
# libraries. Tests run under Wine where it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROMSEND_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROMSEND_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROMSEND_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ROMSEND_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ROMSEND_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 puts its loader outside PATH.
find_program(ROMSEND_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ROMSEND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMSEND_WINE})
endif()
