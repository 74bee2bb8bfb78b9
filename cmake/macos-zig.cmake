# Cross build of romsend and romsend-sim for macOS with Zig's clang, which
# carries the macOS C library headers and the system libraries' stubs
# (scripts/install-zig puts Zig 0.11 in /opt/zig-0.11.0):
#   cmake -S . -B build-macos-arm64 -G Ninja --toolchain cmake/macos-zig.cmake \
#     -DROMSEND_MACOS_CPU=aarch64 -DROMSEND_TESTS=OFF
#   cmake --build build-macos-arm64 --target romsend romsend-sim
# ROMSEND_MACOS_CPU: x86_64 (Intel Macs) or aarch64 (Apple silicon). What it
# builds cannot run here, so neither can the tests. Without libserialport
# for macOS, the port list is read from /dev.
set(CMAKE_SYSTEM_NAME Darwin)

set(ROMSEND_MACOS_CPU x86_64 CACHE STRING "The Mac's CPU: x86_64 or aarch64")
set_property(CACHE ROMSEND_MACOS_CPU PROPERTY STRINGS x86_64 aarch64)
if(ROMSEND_MACOS_CPU STREQUAL aarch64)
  set(CMAKE_SYSTEM_PROCESSOR arm64)
elseif(ROMSEND_MACOS_CPU STREQUAL x86_64)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
else()
  message(FATAL_ERROR "ROMSEND_MACOS_CPU is x86_64 or aarch64, not ${ROMSEND_MACOS_CPU}")
endif()

find_program(ROMSEND_ZIG zig HINTS /opt/zig-0.11.0 REQUIRED)
# The checks of the compiler build their own projects, which see only these.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROMSEND_MACOS_CPU ROMSEND_ZIG)

set(CMAKE_CXX_COMPILER ${ROMSEND_ZIG} c++)
set(CMAKE_CXX_COMPILER_TARGET ${ROMSEND_MACOS_CPU}-macos)
# Zig's own archiver; it writes the archive format of the objects it gets.
set(CMAKE_AR ${ROMSEND_ZIG})
set(CMAKE_RANLIB ${ROMSEND_ZIG})
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> ranlib <TARGET>")
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/macos-zig-rules.cmake)

# Nothing of this machine's own: its pkg-config would offer Linux's
# libserialport.
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig TRUE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
