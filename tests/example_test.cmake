# Runs the README's example program (a list: it may start with an emulator or an interpreter) on
# the sample images: each report exactly, on stdout alone; and on a file that is no disc image,
# the library's message on stderr alone, with status 1.
# Usage: cmake -DPROGRAM=<program;arguments> -DSAMPLE_DIR=<folder of sample.iso> -DWORK_DIR=<dir>
#        -P example_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

expect_report("${PROGRAM}" sample.iso "${sample_iso_report}" ${SAMPLE_DIR}/sample.iso)
expect_report("${PROGRAM}" sample.ciso "${sample_ciso_report}" ${SAMPLE_DIR}/sample.ciso)

file(MAKE_DIRECTORY ${WORK_DIR})
set(not_a_disc ${WORK_DIR}/not-a-disc.iso)
string(REPEAT "0" 2048 zeros)
file(WRITE ${not_a_disc} "${zeros}")
execute_process(COMMAND ${PROGRAM} ${not_a_disc} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "image does not contain a valid GameCube disc header\n")
if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} on ${not_a_disc}: status ${status}\nstdout: [${out}]\n"
                      "stderr: [${err}]\nexpected: [${expected}]")
endif()
