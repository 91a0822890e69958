# Builds tests/consumer/in_tree, which takes this source tree into its own build with
# add_subdirectory and with FetchContent, and checks that the tree brings the library and the
# program only: none of its tests, packaging or GCC- and Clang-only flags. Then runs the
# consumer on the sample images. Run with cmake -P and: SOURCE_DIR, CONSUMER_DIR, WORK_DIR,
# GENERATOR, CXX_COMPILER, CONFIG, SAMPLE_DIR.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
# The flags the tree sets only for itself, built alone.
set(own_flags "-ffile-prefix-map=" "-Wpedantic")
foreach(how IN ITEMS add_subdirectory FetchContent)
  set(build ${WORK_DIR}/${how})
  run_step("configuring the consumer with ${how}" ${CMAKE_COMMAND} -S ${CONSUMER_DIR}/in_tree
           -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
           "-DCMAKE_BUILD_TYPE=${CONFIG}" -DTARNQUILL_SOURCE_DIR=${SOURCE_DIR}
           -DTARNQUILL_HOW=${how} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)

  file(READ ${build}/compile_commands.json commands)
  foreach(flag IN LISTS own_flags)
    string(FIND "${commands}" "${flag}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${how}: the tree's own flag ${flag} reached the consumer's build")
    endif()
  endforeach()
  if(NOT commands MATCHES "src/disc_image/reader/reader\\.cpp")
    message(FATAL_ERROR "${how}: the consumer's build compiles no disc_image source")
  endif()
  if(EXISTS ${build}/CPackConfig.cmake)
    message(FATAL_ERROR "${how}: the tree's packaging reached the consumer's build")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${build}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT listing MATCHES "Total Tests: 0")
    message(FATAL_ERROR "${how}: the tree's tests reached the consumer's build:\n${listing}")
  endif()

  run_step("building the consumer with ${how}" ${CMAKE_COMMAND} --build ${build}
           --target inspect_image)
  expect_report(${build}/inspect_image sample.iso "${sample_iso_report}" ${SAMPLE_DIR}/sample.iso)
  expect_report(${build}/inspect_image sample.ciso "${sample_ciso_report}"
                ${SAMPLE_DIR}/sample.ciso)
endforeach()
