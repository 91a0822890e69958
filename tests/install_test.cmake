# Installs the build into a fresh prefix, checks what landed there, and builds and runs the
# consumer project against the installed disc_image package, as a program outside this project
# would use it. Run with cmake -P and: BUILD_DIR, CONFIG, WORK_DIR, CONSUMER_DIR, GENERATOR,
# CXX_COMPILER, SAMPLE_DIR.
cmake_minimum_required(VERSION 3.20)

# Runs a command that must succeed; its output is shown only when it fails.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

# Runs a program on an image and demands exactly this report on stdout, nothing on stderr, status 0.
function(expect_report program image report)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${report}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${program} on ${image}: status ${status}\n"
                        "stdout: [${out}]\nexpected: [${report}\n]\nstderr: [${err}]")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
string(TOLOWER "${CONFIG}" config_suffix)
if(config_suffix STREQUAL "")
  set(config_suffix noconfig)
endif()
# The program, the library with its header and package, and nothing of the tests.
set(expected_files
    bin/tarnquill
    include/disc_image/disc_image.h
    lib/cmake/disc_image/disc_image-config-version.cmake
    lib/cmake/disc_image/disc_image-config.cmake
    lib/cmake/disc_image/disc_image-targets-${config_suffix}.cmake
    lib/cmake/disc_image/disc_image-targets.cmake
    lib/libdisc_image.a)
file(GLOB_RECURSE installed_files RELATIVE ${prefix} ${prefix}/*)
list(SORT installed_files)
if(NOT installed_files STREQUAL expected_files)
  string(REPLACE ";" "\n  " installed "${installed_files}")
  string(REPLACE ";" "\n  " expected "${expected_files}")
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

set(iso_report [[{"valid":true,"game_id":"GF7E01","internal_name":"STAR FOX ASSAULT","region":"USA","revision":0,"format":"ISO","size_bytes":1048576}]])
set(ciso_report [[{"valid":true,"game_id":"GF7E01","internal_name":"STAR FOX ASSAULT","region":"USA","revision":0,"format":"CISO","size_bytes":65536}]])
expect_report(${prefix}/bin/tarnquill sample.iso "${iso_report}"
              --inspect-image=${SAMPLE_DIR}/sample.iso)

set(consumer_build ${WORK_DIR}/consumer)
run_step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_BUILD_TYPE=${CONFIG}"
         -DCMAKE_PREFIX_PATH=${prefix})
# Found in the fresh prefix, not in some earlier installation.
load_cache(${consumer_build} READ_WITH_PREFIX consumer_ disc_image_DIR)
if(NOT consumer_disc_image_DIR STREQUAL "${prefix}/lib/cmake/disc_image")
  message(FATAL_ERROR "the consumer found disc_image in ${consumer_disc_image_DIR}")
endif()
run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build})
expect_report(${consumer_build}/inspect_image sample.iso "${iso_report}" ${SAMPLE_DIR}/sample.iso)
expect_report(${consumer_build}/inspect_image sample.ciso "${ciso_report}"
              ${SAMPLE_DIR}/sample.ciso)
