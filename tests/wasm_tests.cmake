# The tests of the WebAssembly build (the wasm presets), which compare it with the native build
# that TARNQUILL_NATIVE_BUILD names (the release preset's, built and tested first): its
# write_test_images writes the images, and its program's results are the ones to match.
# Included by tests/CMakeLists.txt in place of the native tests, which need a native system.

set(TARNQUILL_NATIVE_BUILD ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
    "The native build whose program and test images the WebAssembly build is compared with")
set(native_program ${TARNQUILL_NATIVE_BUILD}/tarnquill)
set(native_writer ${TARNQUILL_NATIVE_BUILD}/tests/write_test_images)
set(test_images_dir ${CMAKE_CURRENT_BINARY_DIR}/test_images)

find_program(TARNQUILL_NODE node DOC "Node.js, which runs the WebAssembly program")
find_program(TARNQUILL_NPM npm DOC "npm, which packs and installs @tarnquill/wasm")
find_program(TARNQUILL_TSC tsc DOC "The TypeScript compiler, which checks the declarations")
find_program(TARNQUILL_WIT wit DOC "Wiimms ISO Tool, which writes the whole discs' containers")
foreach(tool IN ITEMS NODE NPM TSC WIT)
  if(NOT TARNQUILL_${tool})
    # Skipped in an ordinary run, failed where every tool is required (tests/missing_tool.cmake).
    string(TOLOWER ${tool} name)
    add_test(NAME wasm_needs_${name}
             COMMAND ${CMAKE_COMMAND} "-DMESSAGE=${name} is not installed: run tests/install-deps.sh"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/missing_tool.cmake)
    set_tests_properties(wasm_needs_${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
    return()
  endif()
endforeach()

add_test(NAME wasm_test_images_written
         COMMAND ${CMAKE_COMMAND} -DWRITER=${native_writer} -DPROGRAM=${native_program}
                 -DIMAGES_DIR=${test_images_dir} -P ${CMAKE_CURRENT_SOURCE_DIR}/wasm_images.cmake)
set_tests_properties(wasm_test_images_written PROPERTIES FIXTURES_SETUP wasm_test_images)

# The program, with threads or without, prints what the native one prints on every test image.
add_test(NAME wasm_program_matches_native
         COMMAND ${CMAKE_COMMAND} -E env TARNQUILL_TEST_IMAGES=${test_images_dir}
                 TARNQUILL_TEST_NATIVE=${native_program}
                 TARNQUILL_TEST_WORK=${CMAKE_CURRENT_BINARY_DIR}/wasm_program
                 TARNQUILL_TEST_WIT=${TARNQUILL_WIT}
                 TARNQUILL_TEST_WASM_PROGRAM=$<TARGET_FILE:tarnquill>
                 ${TARNQUILL_NODE} --test --test-reporter=tap
                 ${PROJECT_SOURCE_DIR}/npm/wasm/test/wasm.test.js)
set_tests_properties(wasm_program_matches_native PROPERTIES FIXTURES_REQUIRED wasm_test_images)

# Only the build with threads makes the package.
if(TARNQUILL_WASM_THREADS)
  add_test(NAME wasm_npm_package
           COMMAND ${CMAKE_COMMAND} -DNPM=${TARNQUILL_NPM} -DNODE=${TARNQUILL_NODE}
                   -DPACK_MODULE=${PROJECT_SOURCE_DIR}/npm/pack.cmake -DVERSION=${PROJECT_VERSION}
                   "-DAUTHOR=${TARNQUILL_VENDOR}" -DNATIVE_PROGRAM=${native_program}
                   -DPROGRAM_DIR=$<TARGET_FILE_DIR:tarnquill> -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
                   -DNOTICES=${TARNQUILL_WASM_NOTICES} -DTSC=${TARNQUILL_TSC} -DWIT=${TARNQUILL_WIT}
                   -DTEST_DIR=${PROJECT_SOURCE_DIR}/npm
                   -DIMAGES_DIR=${test_images_dir}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/wasm_npm_package
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/wasm_npm_test.cmake)
  set_tests_properties(wasm_npm_package PROPERTIES FIXTURES_REQUIRED wasm_test_images)
endif()
