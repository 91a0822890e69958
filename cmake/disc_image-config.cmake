include(CMakeFindDependencyMacro)
# The disc_image package: `find_package(disc_image CONFIG)` gives the imported library
# `disc_image::disc_image` (static, or shared where it was built so) with its include folder.
include("${CMAKE_CURRENT_LIST_DIR}/disc_image-targets.cmake")

# A static library needs its codecs in the program that links it: they are found here, as this
# system has them (a shared zstd where there is one, so that a shared object can hold the library).
get_target_property(_disc_image_type disc_image::disc_image TYPE)
if(_disc_image_type STREQUAL "STATIC_LIBRARY")
  find_dependency(ZLIB)
  find_dependency(BZip2)
  find_dependency(LibLZMA)
  find_dependency(zstd CONFIG)
  find_dependency(OpenSSL COMPONENTS Crypto)
  find_dependency(Threads)
  if(NOT TARGET disc_image::zstd)
    add_library(disc_image::zstd INTERFACE IMPORTED)
    if(TARGET zstd::libzstd_shared)
      set_target_properties(disc_image::zstd PROPERTIES INTERFACE_LINK_LIBRARIES zstd::libzstd_shared)
    else()
      set_target_properties(disc_image::zstd PROPERTIES INTERFACE_LINK_LIBRARIES zstd::libzstd_static)
    endif()
  endif()
endif()
unset(_disc_image_type)
