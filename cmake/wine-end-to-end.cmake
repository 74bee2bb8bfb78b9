# The end-to-end tests of romsend.exe under Wine: the Windows build's
# program, Wine's COM port linked to the pseudo-terminal of this build's
# romsend-sim, in the Windows build's Wine prefix.

find_program(ROMSEND_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(NOT ROMSEND_WINE)
  message(FATAL_ERROR "ROMSEND_WINDOWS_BUILD_DIR is set, but Wine is not installed (wine64)")
endif()
set(ROMSEND_WINDOWS_EXE ${ROMSEND_WINDOWS_BUILD_DIR}/romsend.exe)
set(ROMSEND_WINE_PREFIX ${ROMSEND_WINDOWS_BUILD_DIR}/wine-prefix)

add_executable(wine_tests tests/wine/wine_download_test.cpp tests/e2e/child_process.cpp
  tests/e2e/end_to_end.cpp)
target_include_directories(wine_tests PRIVATE tests/e2e)
target_link_libraries(wine_tests PRIVATE romsend_test_support GTest::gtest_main)
target_compile_definitions(wine_tests PRIVATE
  ROMSEND_WINE="${ROMSEND_WINE}"
  ROMSEND_WINDOWS_EXE="${ROMSEND_WINDOWS_EXE}"
  ROMSEND_WINE_PREFIX="${ROMSEND_WINE_PREFIX}")
add_dependencies(wine_tests romsend-sim)

add_test(NAME wine_start_for_end_to_end
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine-prefix start ${ROMSEND_WINE_PREFIX})
add_test(NAME wine_stop_for_end_to_end
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine-prefix stop ${ROMSEND_WINE_PREFIX})
set_tests_properties(wine_start_for_end_to_end PROPERTIES
  FIXTURES_SETUP wine_end_to_end TIMEOUT 300)
set_tests_properties(wine_stop_for_end_to_end PROPERTIES FIXTURES_CLEANUP wine_end_to_end)
set_tests_properties(wine_start_for_end_to_end wine_stop_for_end_to_end PROPERTIES
  ENVIRONMENT "WINE=${ROMSEND_WINE}")
gtest_discover_tests(wine_tests
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine_end_to_end)
