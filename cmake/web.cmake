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
target_link_options(romsend PRIVATE
  ${ROMSEND_WEB_EXCEPTIONS}
  -sASYNCIFY=1
  # The deepest wait (a reply inside the serial error handler's span inside
  # a job) keeps far less than this.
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
