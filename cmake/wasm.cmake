# The WebAssembly build (the wasm preset, with cmake/wasm32-emscripten.cmake): the library reads an
# image file through Node.js's positioned reads (src/wasm/node_file.cpp) in place of the system's,
# and the program is one JavaScript file with the module inside it (tarnquill.js, which
# `node tarnquill.js --verify-image=<path>` runs as the native program runs), beside
# tarnquill.worker.js, which starts its threads. Included by CMakeLists.txt once the program is
# defined.

if(NOT EXISTS ${TARNQUILL_WASM_CODECS}/BUILT-FROM)
  message(FATAL_ERROR "no WebAssembly codecs in ${TARNQUILL_WASM_CODECS}: run tests/install-deps.sh")
endif()

get_target_property(tarnquill_wasm_sources disc_image_objects SOURCES)
list(REMOVE_ITEM tarnquill_wasm_sources src/disc_image/reader/file_source.cpp)
list(APPEND tarnquill_wasm_sources ${PROJECT_SOURCE_DIR}/src/wasm/node_file.cpp)
set_property(TARGET disc_image_objects PROPERTY SOURCES ${tarnquill_wasm_sources})

# The threads the digest may start: the pool is made when the program starts, since a thread
# started later could not begin while the main thread waits for it. One is kept for the digest's
# MD5 beside its readers (src/wasm/threads.js).
set(TARNQUILL_WASM_POOL 5 CACHE STRING "Threads of the WebAssembly program's pool")

# The module's memory grows as the digest asks, up to what the library bounds it by and the
# program's own; Node.js reads the file and writes standard output and error as they are, with no
# file system of emscripten's between; the program ends Node.js with its exit status.
target_link_options(tarnquill PRIVATE
  -sNODERAWFS=1 -sENVIRONMENT=node$<$<BOOL:${TARNQUILL_WASM_THREADS}>:,worker> -sEXIT_RUNTIME=1
  -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=32MB -sMAXIMUM_MEMORY=512MB
  --js-library=${PROJECT_SOURCE_DIR}/src/wasm/node.js)
set_property(TARGET tarnquill APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/wasm/node.js)
if(TARNQUILL_WASM_THREADS)
  target_link_options(tarnquill PRIVATE -sPTHREAD_POOL_SIZE=${TARNQUILL_WASM_POOL}
                      -Wno-pthreads-mem-growth --js-library=${PROJECT_SOURCE_DIR}/src/wasm/threads.js)
  set_property(TARGET tarnquill APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/wasm/threads.js)
endif()
target_sources(tarnquill PRIVATE ${PROJECT_SOURCE_DIR}/src/wasm/node_terminal.cpp)

# The licences of what the program links: the five codecs of TARNQUILL_WASM_CODECS, each with its
# source package's copyright file, and emscripten's C and C++ runtime, with Debian's emscripten
# copyright file. wasm-ld 14 writes no link map, so the notices that a native build takes from
# its map (cmake/notices.cmake) are not made here.
set(TARNQUILL_WASM_NOTICES ${PROJECT_BINARY_DIR}/notices/NOTICES-wasm.txt)
add_custom_command(
  OUTPUT ${TARNQUILL_WASM_NOTICES}
  COMMAND ${CMAKE_COMMAND} -DCODECS=${TARNQUILL_WASM_CODECS} -DNOTICES=${TARNQUILL_WASM_NOTICES}
          "-DPROJECT=${PROJECT_NAME} ${PROJECT_VERSION}"
          -P ${PROJECT_SOURCE_DIR}/cmake/wasm_notices.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/wasm_notices.cmake ${TARNQUILL_WASM_CODECS}/BUILT-FROM
  COMMENT "Listing the libraries linked into tarnquill.js with their licences"
  VERBATIM)
add_custom_target(notices_wasm ALL DEPENDS ${TARNQUILL_WASM_NOTICES})
cmake_language(DEFER CALL set_property TARGET notices_tarnquill PROPERTY EXCLUDE_FROM_ALL ON)

# `cmake --build --preset wasm --target npm_package` packs @tarnquill/wasm into the build folder,
# tarnquill-wasm-<version>.tgz.
if(TARNQUILL_WASM_THREADS)
  find_program(TARNQUILL_NPM npm DOC "npm, which packs @tarnquill/wasm")
  find_package(Git QUIET)
  if(TARNQUILL_NPM)
    add_custom_target(npm_package
      COMMAND ${CMAKE_COMMAND} -DNPM=${TARNQUILL_NPM} "-DGIT=${GIT_EXECUTABLE}"
              -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
              "-DAUTHOR=${TARNQUILL_VENDOR}" -DPROGRAM_DIR=$<TARGET_FILE_DIR:tarnquill>
              -DNOTICES=${TARNQUILL_WASM_NOTICES} -DOUT_DIR=${PROJECT_BINARY_DIR}
              -DWORK_DIR=${PROJECT_BINARY_DIR}/npm-package
              -P ${PROJECT_SOURCE_DIR}/cmake/wasm_npm_pack.cmake
      DEPENDS tarnquill notices_wasm
      COMMENT "Packing @tarnquill/wasm"
      VERBATIM)
  endif()
endif()
