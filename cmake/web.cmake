# The program as WebAssembly behind the page of web/: build-web/ then holds
# everything a static web host needs (index.html, its script and style,
# romsend.js and romsend.wasm). Configured by scripts/web through emcmake.

# Every wait of the program stays a plain call: Asyncify puts the stack aside
# while the browser runs, and takes it up again when the wait is over. Its
# exceptions are emulated in JavaScript: this Emscripten does not combine
# WebAssembly's own with Asyncify, and a run's errors and its end are thrown
# through those waits.
set(ROMSEND_WEB_EXCEPTIONS -fexceptions)
target_compile_options(romsend_core PUBLIC ${ROMSEND_WEB_EXCEPTIONS})
target_compile_options(romsend PRIVATE ${ROMSEND_WEB_EXCEPTIONS})

set(ROMSEND_WEB_LAYER ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/romsend_web.js)
set_target_properties(romsend PROPERTIES SUFFIX ".js" LINK_DEPENDS ${ROMSEND_WEB_LAYER})
# What may put the stack aside is Emscripten's own list: emscripten_sleep
# (the clock), the EM_ASYNC_JS calls of the serial device (__asyncjs__*) and,
# with emulated exceptions, the invoke_* calls through which a throw may
# pass. Every indirect call may lead there (the program's devices are
# virtual), so most of the program is instrumented: the WebAssembly grows by
# half, and a download takes a few percent more processor time.
target_link_options(romsend PRIVATE
  ${ROMSEND_WEB_EXCEPTIONS}
  -sASYNCIFY=1
  # What one wait puts aside: the page's runs keep less than 1 KB (their
  # tests pass with that much), so this leaves room for deeper waits.
  -sASYNCIFY_STACK_SIZE=16384
  -sMODULARIZE=1
  -sEXPORT_NAME=createRomsend
  -sENVIRONMENT=web
  -sINVOKE_RUN=0
  -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  --pre-js ${ROMSEND_WEB_LAYER})

# The page's own files beside the program.
file(GLOB ROMSEND_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*)
set(ROMSEND_PAGE_COPIES)
foreach(page_file ${ROMSEND_PAGE_FILES})
  get_filename_component(page_name ${page_file} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page_file} ${CMAKE_BINARY_DIR}/${page_name}
    DEPENDS ${page_file})
  list(APPEND ROMSEND_PAGE_COPIES ${CMAKE_BINARY_DIR}/${page_name})
endforeach()
add_custom_target(romsend_page ALL DEPENDS ${ROMSEND_PAGE_COPIES})

# bench/web-download: bench/cpu_per_download as WebAssembly under node, the
# program's code built three ways, to tell what the emulated exceptions and
# Asyncify cost in processor time. WebAssembly's own exceptions cannot be
# combined with Asyncify here (binaryen fails), so that one runs without.
option(ROMSEND_WEB_BENCH "Build bench/cpu_per_download three ways for node" OFF)
if(ROMSEND_WEB_BENCH)
  file(GLOB ROMSEND_WEB_SIM_SOURCES CONFIGURE_DEPENDS sim/*.cpp)
  list(FILTER ROMSEND_WEB_SIM_SOURCES EXCLUDE REGEX ".*/sim/(main|pty_[a-z_]*)\\.cpp$")
  foreach(variant js_exceptions_asyncify js_exceptions wasm_exceptions)
    if(variant STREQUAL wasm_exceptions)
      set(exceptions -fwasm-exceptions)
    else()
      set(exceptions -fexceptions)
    endif()
    add_library(bench_code_${variant} STATIC EXCLUDE_FROM_ALL
      ${ROMSEND_SOURCES} ${ROMSEND_WEB_SIM_SOURCES})
    target_include_directories(bench_code_${variant} PUBLIC src sim)
    target_compile_definitions(bench_code_${variant} PRIVATE
      ROMSEND_WEB_ADDRESS="${ROMSEND_WEB_ADDRESS}" ROMSEND_VERSION="${PROJECT_VERSION}")
    target_compile_options(bench_code_${variant} PUBLIC ${exceptions})
    add_executable(cpu_per_download_${variant} EXCLUDE_FROM_ALL bench/cpu_per_download.cpp)
    target_link_libraries(cpu_per_download_${variant} PRIVATE bench_code_${variant})
    target_link_options(cpu_per_download_${variant} PRIVATE
      ${exceptions} -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sNODEJS_CATCH_EXIT=0)
    if(variant STREQUAL js_exceptions_asyncify)
      target_link_options(cpu_per_download_${variant} PRIVATE -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=16384)
    endif()
    set_target_properties(cpu_per_download_${variant} PROPERTIES SUFFIX ".js")
  endforeach()
endif()
