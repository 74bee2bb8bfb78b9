# The tests of a Windows build: GoogleTest built from source for the target
# (Debian's googletest package holds it), the test programs less what needs
# a pseudo-terminal or is POSIX's own, each run whole under Wine when cross
# built (one Wine start per program, not per test).

set(ROMSEND_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's source tree, built for the target")
if(EXISTS ${ROMSEND_GOOGLETEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ROMSEND_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Not our code: its warnings are not ours to fix.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

set(ROMSEND_WINDOWS_TEST_MODULES run settings hexfile serial sim isp windows)
# Whole files that test POSIX parts, or need a pseudo-terminal or POSIX tools.
set(ROMSEND_POSIX_ONLY_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/serial/posix_serial_device_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/settings/posix_file_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/hexfile/compiler_output_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/sim/romsend_sim_test.cpp)

# A private Wine prefix, made once before the first test needs it.
set(ROMSEND_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH
    "The Wine prefix the Windows tests run in")
set(ROMSEND_WINE_ENVIRONMENT
  WINEPREFIX=${ROMSEND_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME wine_start
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine-prefix start ${ROMSEND_WINE_PREFIX})
  add_test(NAME wine_stop
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine-prefix stop ${ROMSEND_WINE_PREFIX})
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
  set_tests_properties(wine_start wine_stop PROPERTIES
    ENVIRONMENT "WINE=${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()

# One test for the whole program `target`.
function(romsend_add_wine_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${target} PROPERTIES
      FIXTURES_REQUIRED wine ENVIRONMENT "${ROMSEND_WINE_ENVIRONMENT}")
  endif()
endfunction()
