# Fails unless the DLL exports exactly the functions its .def file lists: the C interface, and no
# C++ symbol of the library or its runtime.
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<disc_image.dll> -DDEF=<disc_image.def> -P check_dll_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()
# The name table lists each export as "[<index>] <name>".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)" _
             "${listing}")
string(REGEX MATCHALL "\\] [^\n]+" exported "${CMAKE_MATCH_1}")
list(TRANSFORM exported REPLACE "\\] " "")
list(SORT exported)
c_interface_functions(functions windows_only ${DEF})
list(SORT functions)
expect_list("the functions ${DLL} exports" "${exported}" "${functions}")
