# The Linux wheel's glibc check (packaging/wheel_glibc.cmake) on libraries of known needs: the
# wheel's own library passes under its tag and fails under another, and a library that needs a
# glibc newer than Debian 11's fails whatever the tag says.
# Run with cmake -P and: OBJDUMP, WHEEL_LIBRARY, WHEEL_GLIBC, NEWER_LIBRARY, CHECK.
cmake_minimum_required(VERSION 3.21)

# name | library | tag's glibc | what the check says ("" for a pass)
set(cases
  "the wheel's library under its tag|${WHEEL_LIBRARY}|${WHEEL_GLIBC}|"
  "the wheel's library under an older tag|${WHEEL_LIBRARY}|2.5|needs glibc ${WHEEL_GLIBC}, and its wheel's tag says 2.5: set TARNQUILL_WHEEL_GLIBC"
  "the wheel's library under a newer tag|${WHEEL_LIBRARY}|2.31|needs glibc ${WHEEL_GLIBC}, and its wheel's tag says 2.31"
  "a library that needs glibc 2.36|${NEWER_LIBRARY}|2.31|needs GLIBC_2.36, newer than the 2.31 of Debian 11")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 library)
  list(GET fields 2 glibc)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DLIBRARY=${library} -DGLIBC=${glibc}
                          -DLIMIT=2.31 -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  if(expected STREQUAL "" AND NOT status EQUAL 0)
    list(APPEND failures "${name}: failed (${status}): ${said}")
  elseif(NOT expected STREQUAL "" AND (status EQUAL 0 OR NOT said MATCHES "${expected}"))
    list(APPEND failures "${name}: status ${status}, said [${said}], not [${expected}]")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
