# Runs the README's example program (a list: it may start with an emulator or an interpreter) on
# the sample images, and on a copy of one whose name is in scripts that no single Windows code
# page holds: each report exactly, on stdout alone; and on a file that is no disc image, the
# library's message on stderr alone, with status 1.
# A Windows program under an emulator (EMULATOR) ends its lines with CR LF, as a Windows console
# does: those are compared as LF. Wine reads its command line in the locale's encoding, so it runs
# in a UTF-8 locale, in which the non-ASCII name reaches the program whole.
# Usage: cmake -DPROGRAM=<program;arguments> [-DEMULATOR=<emulator>]
#        -DSAMPLE_DIR=<folder of sample.iso> -DWORK_DIR=<dir> -P example_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

set(emulator "")
if(EMULATOR)
  set(emulator ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR})
endif()

function(run_example image status_out out_out err_out)
  execute_process(COMMAND ${emulator} ${PROGRAM} ${image} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  set(${status_out} "${status}" PARENT_SCOPE)
  set(${out_out} "${out}" PARENT_SCOPE)
  set(${err_out} "${err}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
set(non_ascii_name "ディスク δίσκος.ciso")
file(COPY_FILE ${SAMPLE_DIR}/sample.ciso ${WORK_DIR}/${non_ascii_name})
foreach(sample IN ITEMS "${SAMPLE_DIR}/sample.iso;${sample_iso_report}"
                        "${SAMPLE_DIR}/sample.ciso;${sample_ciso_report}"
                        "${WORK_DIR}/${non_ascii_name};${sample_ciso_report}")
  list(GET sample 0 image)
  list(GET sample 1 report)
  run_example(${image} status out err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${report}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} on ${image}: status ${status}\n"
                        "stdout: [${out}]\nexpected: [${report}\n]\nstderr: [${err}]")
  endif()
endforeach()

set(not_a_disc ${WORK_DIR}/not-a-disc.iso)
string(REPEAT "0" 2048 zeros)
file(WRITE ${not_a_disc} "${zeros}")
run_example(${not_a_disc} status out err)
set(expected "image does not contain a valid GameCube disc header\n")
if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} on ${not_a_disc}: status ${status}\nstdout: [${out}]\n"
                      "stderr: [${err}]\nexpected: [${expected}]")
endif()
