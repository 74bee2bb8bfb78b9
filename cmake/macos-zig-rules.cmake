# Read by CMake after its rules for Apple's clang (cmake/macos-zig.cmake
# names it): Zig's linker takes no -v, which CMake's look at the compiler
# passes it, so that look would learn nothing (not even the pointer size).
set(CMAKE_CXX_VERBOSE_FLAG "-v")
