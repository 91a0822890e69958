# Writes the test images with the native build's write_test_images, for the WebAssembly build's
# tests; fails with what to do when that build is missing.
# Run with cmake -P and: WRITER, PROGRAM (the native program, which the tests also need),
# IMAGES_DIR.
cmake_minimum_required(VERSION 3.21)
foreach(file IN ITEMS "${WRITER}" "${PROGRAM}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: the WebAssembly tests compare with the native build "
                        "(cmake --preset release && cmake --build --preset release)")
  endif()
endforeach()
file(REMOVE_RECURSE "${IMAGES_DIR}")
execute_process(COMMAND "${WRITER}" "${IMAGES_DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WRITER} ${IMAGES_DIR} failed (${status}):\n${out}")
endif()
