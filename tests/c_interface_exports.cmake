# The C header and the DLL's .def file name the same functions, so that the DLL exports every
# function the header declares and nothing else (the DLL's own export table is checked against
# the .def file by check_dll_exports.cmake); and the C header has a constant for every value of
# the C++ header's Error, so that a new failure is not forgotten there.
# Usage: cmake -DHEADER=<disc_image_c.h> -DDEF=<disc_image.def> -DCXX_HEADER=<disc_image.h>
#        -P c_interface_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
file(READ ${HEADER} header)
string(REGEX MATCHALL "DISC_IMAGE_C_API [^;(]*[ *](disc_image_[a-z_]+)\\(" declarations "${header}")
list(TRANSFORM declarations REPLACE ".*[ *](disc_image_[a-z_]+)\\($" "\\1")
list(SORT declarations)
c_interface_functions(exports windows_only ${DEF})
list(SORT exports)
expect_list("the functions ${HEADER} declares, against ${DEF}" "${declarations}" "${exports}")

# The values below 1000; those from 1000 on are the C interface's own.
file(READ ${CXX_HEADER} cxx_header)
string(REGEX MATCH "enum class Error[^}]*" cxx_errors "${cxx_header}")
string(REGEX MATCHALL "= [0-9]+," cxx_values "${cxx_errors}")
string(REGEX MATCHALL "DISC_IMAGE_ERROR_[A-Z0-9_]+ = [0-9]+" c_values "${header}")
list(TRANSFORM cxx_values REPLACE "[=, ]" "")
list(TRANSFORM c_values REPLACE ".* = " "")
list(FILTER c_values EXCLUDE REGEX "^1[0-9][0-9][0-9]$")
list(SORT cxx_values COMPARE NATURAL)
list(SORT c_values COMPARE NATURAL)
expect_list("the error values ${HEADER} names, against ${CXX_HEADER}" "${c_values}" "${cxx_values}")
