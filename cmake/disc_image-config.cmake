# The disc_image package: `find_package(disc_image CONFIG)` gives the imported library
# `disc_image::disc_image` (static, or shared where it was built so) with its include folder.
# The library depends on nothing else.
include("${CMAKE_CURRENT_LIST_DIR}/disc_image-targets.cmake")
