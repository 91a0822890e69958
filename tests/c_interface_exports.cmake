# The C header and the DLL's .def file name the same functions, so that the DLL exports every
# function the header declares and nothing else (the DLL's own export table is checked against
# the .def file by check_dll_exports.cmake).
# Usage: cmake -DHEADER=<disc_image_c.h> -DDEF=<disc_image.def> -P c_interface_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
file(READ ${HEADER} header)
string(REGEX MATCHALL "DISC_IMAGE_C_API [^;(]*[ *](disc_image_[a-z_]+)\\(" declarations "${header}")
list(TRANSFORM declarations REPLACE ".*[ *](disc_image_[a-z_]+)\\($" "\\1")
list(SORT declarations)
c_interface_functions(exports windows_only ${DEF})
list(SORT exports)
expect_list("the functions ${HEADER} declares, against ${DEF}" "${declarations}" "${exports}")
