# Helpers of the tests that are cmake -P scripts (install, archives, packages).

# Runs a command that must succeed; its output is shown only when it fails.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

# Runs a program (a list: it may start with a wrapper such as `cmake -E env`) on an image and
# demands exactly this report on stdout, nothing on stderr, status 0.
function(expect_report program image report)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${report}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${program} on ${image}: status ${status}\n"
                        "stdout: [${out}]\nexpected: [${report}\n]\nstderr: [${err}]")
  endif()
endfunction()

# Fails unless the two lists are equal, showing both a line an item.
function(expect_list what actual expected)
  if(NOT actual STREQUAL expected)
    string(REPLACE ";" "\n  " actual "${actual}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "${what}:\n  ${actual}\nexpected:\n  ${expected}")
  endif()
endfunction()

# The reports of the sample images that the build writes.
set(sample_iso_report [[{"valid":true,"game_id":"GF7E01","internal_name":"STAR FOX ASSAULT","region":"USA","revision":0,"format":"ISO","size_bytes":1048576}]])
set(sample_ciso_report [[{"valid":true,"game_id":"GF7E01","internal_name":"STAR FOX ASSAULT","region":"USA","revision":0,"format":"CISO","size_bytes":65536}]])
