# The C header and the DLL's .def file name the same functions, so that the DLL exports every
# function the header declares and nothing else (the DLL's own export table is checked against
# the .def file by check_dll_exports.cmake); and in the list of errors that makes both the C
# constants and the C++ Error, each C name is its C++ name in capitals, the words parted by
# underscores (WiaHeader1Truncated and WIA_HEADER1_TRUNCATED), while the C header's own
# constants start at 1000. (The library's build rejects a value listed twice, or from 1000 on.)
# Usage: cmake -DHEADER=<disc_image_c.h> -DDEF=<disc_image.def> -DERRORS=<disc_image_errors.h>
#        -P c_interface_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
file(READ ${HEADER} header)
string(REGEX MATCHALL "DISC_IMAGE_C_API [^;(]*[ *](disc_image_[a-z_]+)\\(" declarations "${header}")
list(TRANSFORM declarations REPLACE ".*[ *](disc_image_[a-z_]+)\\($" "\\1")
list(SORT declarations)
c_interface_functions(exports windows_only ${DEF})
list(SORT exports)
expect_list("the functions ${HEADER} declares, against ${DEF}" "${declarations}" "${exports}")

# The rows `X(Name, NAME, value, "text")` and the WIA and RVZ pairs
# `PAIR(X, Failure, FAILURE, value, value, "text", "text")`: the two names of each, side by side.
file(READ ${ERRORS} errors)
string(REGEX REPLACE "\\\\\n" " " errors "${errors}")
string(REGEX REPLACE "//[^\n]*" "" errors "${errors}")
string(REGEX MATCHALL "[ (]X\\( *[A-Za-z0-9_]+, *[A-Z0-9_]+, *[0-9]+," rows "${errors}")
string(REGEX MATCHALL "PAIR\\( *X, *[A-Za-z0-9_]+, *[A-Z0-9_]+, *[0-9]+," pairs "${errors}")
if(rows STREQUAL "" OR pairs STREQUAL "")
  message(FATAL_ERROR "${ERRORS}: no rows X(Name, NAME, value, ...) or PAIR(X, Failure, FAILURE, ...)")
endif()
set(misspelt "")
foreach(row IN LISTS rows pairs)
  string(REGEX REPLACE "^(PAIR\\( *X, *|[ (]X\\( *)" "" names "${row}")
  if(NOT names MATCHES "^([A-Za-z0-9_]+), *([A-Z0-9_]+),")
    message(FATAL_ERROR "${ERRORS}: cannot read the names of `${row}`")
  endif()
  set(cxx_name "${CMAKE_MATCH_1}")
  set(c_name "${CMAKE_MATCH_2}")
  string(TOUPPER "${cxx_name}" cxx_letters)
  string(REPLACE "_" "" c_letters "${c_name}")
  if(NOT cxx_letters STREQUAL c_letters OR c_name MATCHES "^_|_$|__")
    list(APPEND misspelt "${cxx_name} and ${c_name}")
  endif()
endforeach()
expect_list("the C names in ${ERRORS} that do not spell their C++ names" "${misspelt}" "")

# The C interface's own, written in its header, from 1000 on.
string(REGEX MATCHALL "DISC_IMAGE_ERROR_[A-Z0-9_]+ = [0-9]+" own "${header}")
if(own STREQUAL "")
  message(FATAL_ERROR "${HEADER} names no constants of its own")
endif()
set(below "")
foreach(constant IN LISTS own)
  string(REGEX REPLACE ".* = " "" value "${constant}")
  if(value LESS 1000)
    list(APPEND below "${constant}")
  endif()
endforeach()
expect_list("the C interface's own errors in ${HEADER} below 1000" "${below}" "")
