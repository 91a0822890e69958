# The manual page's DIAGNOSTICS must list exactly the messages the program can print: every one
# of them, and none it cannot. They are read from the sources: the usage text and each literal
# handed to report_failure in the tool, and each literal the library stores as its error. A form
# this script does not understand fails it, so that a new message cannot slip past unseen.
# Run with cmake -P and: TOOL_SOURCE, LIBRARY_SOURCE, PAGE.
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

# The tool: its usage text, and report_failure's literals. `error` forwards the library's
# message; `const std::string& message` is report_failure's own definition.
read_text(${TOOL_SOURCE} tool)
string(REGEX MATCH "kUsage\\[\\][ \t\r\n]*=[ \t\r\n]*\"[^\"]*\"" usage "${tool}")
if(usage STREQUAL "")
  message(FATAL_ERROR "${TOOL_SOURCE}: no usage text (kUsage[] = \"...\") found")
endif()
string(REGEX MATCH "\"[^\"]*\"$" usage "${usage}")
set(tool_messages "")
append_literal("${usage}" ${TOOL_SOURCE} tool_messages)
collect_messages("${tool}" ${TOOL_SOURCE} report_failure "" "kUsage;error;const std::string& message"
                 reported)
list(APPEND tool_messages ${reported})

# The library: every error it stores, directly or through fail_ciso. `message` is fail_ciso's
# parameter, `const char* message` its definition.
read_text(${LIBRARY_SOURCE} library)
collect_messages("${library}" ${LIBRARY_SOURCE} fail_ciso "[^,()]*,[^,()]*," "const char* message"
                 library_messages)
string(REGEX MATCHALL
       "[^A-Za-z_0-9.]error[ \t\r\n]*([-+|]?=[^=]|\\.(assign|append|insert|replace|push_back)[ \t\r\n]*\\()"
       assignments "${library}")
list(LENGTH assignments assignment_count)
string(REGEX MATCHALL "[^A-Za-z_0-9.]error[ \t\r\n]*=[ \t\r\n]*(\"[^\"]*\"|message${semicolon})"
       stored "${library}")
list(LENGTH stored stored_count)
if(NOT assignment_count EQUAL stored_count)
  message(FATAL_ERROR "${LIBRARY_SOURCE}: ${assignment_count} writes to error but only "
                      "${stored_count} whose message this script can read:\n${stored}")
endif()
foreach(assignment IN LISTS stored)
  if(assignment MATCHES "\"[^\"]*\"$")
    append_literal("${CMAKE_MATCH_0}" ${LIBRARY_SOURCE} library_messages)
  endif()
endforeach()

# A script that reads nothing would pass any page.
if(tool_messages STREQUAL "" OR library_messages STREQUAL "")
  message(FATAL_ERROR "no messages found in ${TOOL_SOURCE} or in ${LIBRARY_SOURCE}")
endif()
set(code_messages ${tool_messages} ${library_messages})
list(REMOVE_DUPLICATES code_messages)

# The page: in DIAGNOSTICS, each entry is `.TP` and then `.B "message"` in roff's escapes.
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
string(REGEX MATCHALL "\n\\.TP\n[^\n]*" entries "${diagnostics}")
set(page_messages "")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^\n\\.TP\n\\.B \"([^\"]*)\"$")
    string(STRIP "${entry}" entry)
    message(FATAL_ERROR "${PAGE}: a DIAGNOSTICS entry is not `.TP` and `.B \"message\"`: ${entry}")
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
  if(message IN_LIST page_messages)
    message(FATAL_ERROR "${PAGE} lists `${message}` twice")
  endif()
  list(APPEND page_messages "${message}")
endforeach()

set(missing ${code_messages})
list(REMOVE_ITEM missing ${page_messages})
set(unknown ${page_messages})
list(REMOVE_ITEM unknown ${code_messages})
if(missing OR unknown)
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " unknown "${unknown}")
  string(REPLACE "${semicolon}" ";" missing "${missing}")
  string(REPLACE "${semicolon}" ";" unknown "${unknown}")
  message(FATAL_ERROR "${PAGE} does not list what the program can print.\n"
                      "Missing from the page:\n  ${missing}\nIn the page, but never printed:\n  ${unknown}")
endif()
