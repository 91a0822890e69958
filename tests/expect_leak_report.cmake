# Runs PROGRAM, which leaks on purpose, in the environment the tests run in, and fails unless
# LeakSanitizer reports the leak and fails the program. Run with cmake -P and: PROGRAM.
cmake_minimum_required(VERSION 3.21)
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "LeakSanitizer: detected memory leaks")
  message(FATAL_ERROR "the leak went unreported (${PROGRAM}: status ${status}):\n${out}${err}")
endif()
