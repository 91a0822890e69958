# Lints the manual page with both formatters a reader may meet: mandoc and man-db's groff. Any
# warning from either fails, and so does a byte outside ASCII, which not every formatter renders,
# and a title line that names another release than this one.
# Run with cmake -P and: PAGE, MANDOC, MAN, VERSION.
cmake_minimum_required(VERSION 3.21)

file(READ ${PAGE} page_hex HEX)
if(NOT page_hex MATCHES "^([0-7][0-9a-f])*$")
  message(FATAL_ERROR "${PAGE} holds bytes outside ASCII: write them as roff escapes")
endif()

file(STRINGS ${PAGE} title REGEX "^\\.TH ")
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT title MATCHES "^\\.TH TARNQUILL 1 [0-9]+-[0-9]+-[0-9]+ \"tarnquill ${version_pattern}\" \"User Commands\"$")
  message(FATAL_ERROR "${PAGE}: the title line must name release ${VERSION}: ${title}")
endif()

execute_process(COMMAND ${MANDOC} -T lint -W warning ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint -W warning (status ${status}):\n${out}")
endif()

# Rendered as a reader's man would, with every groff warning on and nothing from the
# environment's own settings.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
                        ${MAN} --warnings -E UTF-8 -l ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR rendered STREQUAL "")
  message(FATAL_ERROR "man --warnings (status ${status}):\n${err}")
endif()
