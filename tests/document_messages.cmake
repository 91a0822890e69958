# A document must list exactly the messages the program can print: every one of them, and none
# it cannot. DOCUMENT names the document: manual_page (the DIAGNOSTICS of PAGE) or readme (the
# message table of README). The messages are read from the sources: the usage text and each
# literal handed to report_failure in the tool, and each text of the library's one list of errors
# (ERRORS_HEADER, disc_image_errors.h). A form this script does not understand fails it, so that
# a new message cannot slip past unseen.
# Run with cmake -P and: DOCUMENT, TOOL_SOURCE, ERRORS_HEADER, PAGE, README.
cmake_minimum_required(VERSION 3.21)

# CMake lists split at semicolons: the texts, and so the messages compared, carry a stand-in.
set(semicolon "<semicolon>")

function(read_text path out_var)
  file(READ ${path} text)
  string(REPLACE ";" "${semicolon}" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Appends the message of one C++ string literal, quotes included, to the list `out_var`.
function(append_literal literal where out_var)
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" message "${literal}")
  if(message MATCHES "\\\\")
    message(FATAL_ERROR "${where}: ${literal} has an escape, which this script does not decode")
  endif()
  set(${out_var} ${${out_var}} "${message}" PARENT_SCOPE)
endfunction()

# Every `call(` in `text` whose argument, after `skip` (a regex of the arguments before it),
# is a string literal or one of the names in `forwarded` (which carry a message found
# elsewhere); any other argument fails.
function(collect_messages text where call skip forwarded out_var)
  set(messages "")
  string(REGEX MATCHALL "${call}[ \t\r\n]*\\(" calls "${text}")
  list(LENGTH calls call_count)
  string(REGEX MATCHALL "${call}[ \t\r\n]*\\(${skip}[ \t\r\n]*(\"[^\"]*\"|[A-Za-z_][A-Za-z_0-9:*& \t\r\n]*[A-Za-z_0-9])"
         arguments "${text}")
  list(LENGTH arguments argument_count)
  if(NOT call_count EQUAL argument_count)
    message(FATAL_ERROR "${where}: ${call_count} uses of ${call} but only ${argument_count} "
                        "whose message this script can read:\n${arguments}")
  endif()
  foreach(argument IN LISTS arguments)
    string(REGEX REPLACE "^${call}[ \t\r\n]*\\(${skip}[ \t\r\n]*" "" argument "${argument}")
    if(argument MATCHES "^\"")
      append_literal("${argument}" "${where}" messages)
    else()
      string(REGEX REPLACE "[ \t\r\n]+" " " argument "${argument}")
      if(NOT argument IN_LIST forwarded)
        message(FATAL_ERROR "${where}: ${call} of `${argument}`, a message this script cannot see")
      endif()
    endif()
  endforeach()
  set(${out_var} ${messages} PARENT_SCOPE)
endfunction()

# The tool: its usage text, and report_failure's literals. `disc_image::message` forwards the
# library's message; `const char* message` is report_failure's own definition.
read_text(${TOOL_SOURCE} tool)
string(REGEX MATCH "kUsage\\[\\][ \t\r\n]*=[ \t\r\n]*\"[^\"]*\"" usage "${tool}")
if(usage STREQUAL "")
  message(FATAL_ERROR "${TOOL_SOURCE}: no usage text (kUsage[] = \"...\") found")
endif()
string(REGEX MATCH "\"[^\"]*\"$" usage "${usage}")
set(tool_messages "")
append_literal("${usage}" ${TOOL_SOURCE} tool_messages)
collect_messages("${tool}" ${TOOL_SOURCE} report_failure "" "kUsage;disc_image::message;const char* message"
                 reported)
list(APPEND tool_messages ${reported})

# The library: each row of the list of errors gives its text, `X(Name, NAME, value, "text")`, and
# each of WIA's and RVZ's pairs two, `PAIR(X, Failure, FAILURE, value, value, "text", "text")`.
# No other literal may stand in the file, outside its comments.
read_text(${ERRORS_HEADER} errors)
string(REGEX REPLACE "\\\\\n" " " errors "${errors}")
string(REGEX REPLACE "//[^\n]*" "" errors "${errors}")
string(REGEX REPLACE "/\\*[^*]*\\*/" "" errors "${errors}")
set(name "[A-Za-z_][A-Za-z_0-9]*")
set(number "[0-9]+")
set(literal "\"[^\"]*\"")
set(comma "[ \t\r\n]*,[ \t\r\n]*")
string(REGEX MATCHALL "[^A-Za-z_0-9]X\\([ \t\r\n]*${name}${comma}${name}${comma}${number}${comma}${literal}[ \t\r\n]*\\)"
       rows "${errors}")
string(REGEX MATCHALL "PAIR\\([ \t\r\n]*X${comma}${name}${comma}${name}${comma}${number}${comma}${number}${comma}${literal}${comma}${literal}[ \t\r\n]*\\)"
       pairs "${errors}")
string(REGEX MATCHALL "${literal}" literals "${errors}")
list(LENGTH rows row_count)
list(LENGTH pairs pair_count)
list(LENGTH literals literal_count)
math(EXPR expected_literals "${row_count} + 2 * ${pair_count}")
if(row_count EQUAL 0 OR pair_count EQUAL 0 OR NOT literal_count EQUAL expected_literals)
  message(FATAL_ERROR "${ERRORS_HEADER}: ${literal_count} string literals, but ${row_count} rows "
                      "of one text and ${pair_count} of two that this script can read")
endif()
set(library_messages "")
foreach(row IN LISTS rows pairs)
  string(REGEX MATCHALL "${literal}" row_literals "${row}")
  foreach(row_literal IN LISTS row_literals)
    # Error::None has the empty text: no message.
    if(NOT row_literal STREQUAL "\"\"")
      append_literal("${row_literal}" ${ERRORS_HEADER} library_messages)
    endif()
  endforeach()
endforeach()

# A script that reads nothing would pass any page.
if(tool_messages STREQUAL "" OR library_messages STREQUAL "")
  message(FATAL_ERROR "no messages found in ${TOOL_SOURCE} or in ${ERRORS_HEADER}")
endif()
set(code_messages ${tool_messages} ${library_messages})
list(REMOVE_DUPLICATES code_messages)

# Appends one listed message to `out_var`, failing on a message listed twice.
function(append_listed message where out_var)
  if(message IN_LIST ${out_var})
    message(FATAL_ERROR "${where} lists `${message}` twice")
  endif()
  set(${out_var} ${${out_var}} "${message}" PARENT_SCOPE)
endfunction()

set(listed "")
if(DOCUMENT STREQUAL "manual_page")
  # In DIAGNOSTICS, each entry is `.TP` and then `.B "message"` in roff's escapes.
  set(where ${PAGE})
  read_text(${PAGE} page)
  string(FIND "${page}" "\n.SH DIAGNOSTICS\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no DIAGNOSTICS section")
  endif()
  string(SUBSTRING "${page}" ${start} -1 diagnostics)
  string(SUBSTRING "${diagnostics}" 1 -1 rest)
  string(FIND "${rest}" "\n.SH " end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${diagnostics}" 0 ${end} diagnostics)
  endif()
  # An entry's tag, and each further tag (`.TQ`) that shares its text.
  string(REGEX MATCHALL "\n\\.T[PQ]\n[^\n]*" entries "${diagnostics}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^\n\\.T[PQ]\n\\.B \"([^\"]*)\"$")
      string(STRIP "${entry}" entry)
      message(FATAL_ERROR "${PAGE}: a DIAGNOSTICS entry is not `.TP` or `.TQ` and `.B \"message\"`: ${entry}")
    endif()
    set(written "${CMAKE_MATCH_1}")
    # Only the escapes that a message's characters need are decoded: a hyphen, a backslash and
    # the zero-width \& that keeps a leading dot or quote literal.
    string(REGEX REPLACE "\\\\[-e&]" "" unknown_escapes "${written}")
    if(unknown_escapes MATCHES "\\\\")
      message(FATAL_ERROR "${PAGE}: `${written}` has an escape this script does not decode")
    endif()
    string(REGEX REPLACE "\\\\&" "" message "${written}")
    string(REPLACE "\\-" "-" message "${message}")
    string(REPLACE "\\e" "\\" message "${message}")
    append_listed("${message}" ${PAGE} listed)
  endforeach()
elseif(DOCUMENT STREQUAL "readme")
  # The table that follows the header row `| message | cause |`: each row `| \`message\` | ... |`.
  set(where ${README})
  read_text(${README} readme)
  string(FIND "${readme}" "\n| message | cause |\n|---|---|\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no table with the header `| message | cause |`")
  endif()
  string(SUBSTRING "${readme}" ${start} -1 table)
  string(REGEX REPLACE "^\n[^\n]*\n[^\n]*\n" "" table "${table}")
  string(REGEX MATCH "^(\\|[^\n]*\n)*" table "${table}")
  string(REGEX MATCHALL "[^\n]+" rows "${table}")
  # A row may name several messages of one cause: `| \`one\`, \`two\` | cause |`.
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^\\| (`[^`]*`(, `[^`]*`)*) \\| [^|]+ \\|$")
      message(FATAL_ERROR "${README}: a row of the message table is not `| \`message\` | cause |`: ${row}")
    endif()
    string(REGEX MATCHALL "`[^`]*`" row_messages "${CMAKE_MATCH_1}")
    foreach(row_message IN LISTS row_messages)
      string(REGEX REPLACE "^`(.*)`$" "\\1" row_message "${row_message}")
      append_listed("${row_message}" ${README} listed)
    endforeach()
  endforeach()
else()
  message(FATAL_ERROR "DOCUMENT is [${DOCUMENT}], not manual_page or readme")
endif()
set(page_messages ${listed})

set(missing ${code_messages})
list(REMOVE_ITEM missing ${page_messages})
set(unknown ${page_messages})
list(REMOVE_ITEM unknown ${code_messages})
if(missing OR unknown)
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " unknown "${unknown}")
  string(REPLACE "${semicolon}" ";" missing "${missing}")
  string(REPLACE "${semicolon}" ";" unknown "${unknown}")
  message(FATAL_ERROR "${where} does not list what the program can print.\n"
                      "Missing from it:\n  ${missing}\nIn it, but never printed:\n  ${unknown}")
endif()
