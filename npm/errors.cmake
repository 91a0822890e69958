# tarnquill_npm_write_errors(<header> <json>)
# Writes <json>, the errors.json of the tarnquill package: every failure of the library's one
# list of errors (<header>, disc_image_errors.h) with the name of its C constant without
# DISC_IMAGE_ERROR_, its value and its message, in the list's order (NONE, which has no message,
# is no failure and is left out):
#   {"errors": [{"name": "SOURCE_UNAVAILABLE", "value": 1, "message": "..."}, ...]}
# The package names the program's failures by their messages through it, so no message may stand
# for two failures. A row this script cannot read fails it, so that none is left out unseen.
# Included by npm/pack.cmake.

function(tarnquill_npm_write_errors header json)
  file(READ "${header}" errors)
  string(REGEX REPLACE "\\\\\n" " " errors "${errors}")
  string(REGEX REPLACE "//[^\n]*" "" errors "${errors}")
  string(REGEX REPLACE "/\\*[^*]*\\*/" "" errors "${errors}")
  # CMake lists split at semicolons; no name, value or message of the list holds one.
  if(errors MATCHES ";")
    message(FATAL_ERROR "${header}: a semicolon, which this script cannot read")
  endif()
  set(name "[A-Za-z_][A-Za-z_0-9]*")
  set(upper "[A-Z_][A-Z_0-9]*")
  set(number "[0-9]+")
  set(literal "\"[^\"]*\"")
  set(comma "[ \t\r\n]*,[ \t\r\n]*")
  set(row_regex "[^A-Za-z_0-9]X\\([ \t\r\n]*${name}${comma}(${upper})${comma}(${number})${comma}(${literal})[ \t\r\n]*\\)")
  set(pair_regex "PAIR\\([ \t\r\n]*X${comma}${name}${comma}(${upper})${comma}(${number})${comma}(${number})${comma}(${literal})${comma}(${literal})[ \t\r\n]*\\)")
  string(REGEX MATCHALL "${row_regex}" rows "${errors}")
  string(REGEX MATCHALL "${pair_regex}" pairs "${errors}")
  string(REGEX MATCHALL "\"[^\"]*\"" literals "${errors}")
  list(LENGTH rows row_count)
  list(LENGTH pairs pair_count)
  list(LENGTH literals literal_count)
  math(EXPR expected_literals "${row_count} + 2 * ${pair_count}")
  if(row_count EQUAL 0 OR pair_count EQUAL 0 OR NOT literal_count EQUAL expected_literals)
    message(FATAL_ERROR "${header}: ${literal_count} string literals, but ${row_count} rows of "
                        "one message and ${pair_count} of two that this script can read")
  endif()

  # Name, value and message of each failure, in the list's order: WIA's of a pair before RVZ's.
  set(names "")
  set(values "")
  set(messages "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "${row_regex}" row "${row}")
    set(error_name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${CMAKE_MATCH_3}")
    if(NOT text STREQUAL "")
      list(APPEND names "${error_name}")
      list(APPEND values "${value}")
      list(APPEND messages "${text}")
    endif()
  endforeach()
  foreach(pair IN LISTS pairs)
    string(REGEX MATCH "${pair_regex}" pair "${pair}")
    set(failure "${CMAKE_MATCH_1}")
    set(wia_value "${CMAKE_MATCH_2}")
    set(rvz_value "${CMAKE_MATCH_3}")
    # Each REGEX REPLACE sets the matches afresh.
    set(rvz_literal "${CMAKE_MATCH_5}")
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" wia_text "${CMAKE_MATCH_4}")
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" rvz_text "${rvz_literal}")
    list(APPEND names "WIA_${failure}" "RVZ_${failure}")
    list(APPEND values "${wia_value}" "${rvz_value}")
    list(APPEND messages "${wia_text}" "${rvz_text}")
  endforeach()

  set(document "{\"errors\": []}")
  set(seen "")
  set(index 0)
  foreach(error_name value text IN ZIP_LISTS names values messages)
    list(FIND seen "${text}" earlier)
    if(NOT earlier EQUAL -1)
      message(FATAL_ERROR "${header}: the message `${text}` stands for two failures")
    endif()
    list(APPEND seen "${text}")
    string(JSON document SET "${document}" errors ${index}
           "{\"name\": \"${error_name}\", \"value\": ${value}, \"message\": \"${text}\"}")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE "${json}" "${document}\n")
endfunction()
