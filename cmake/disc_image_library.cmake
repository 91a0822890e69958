# The C++ runtime that the library's code needs: what the C++ compiler links into a program
# beyond what the C compiler links (its own support library aside, which each compiler's driver
# links as the program is linked, shared or static). A program that a C compiler links with the
# static library must name it; a C++ link has it already.
enable_language(C)
set(disc_image_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM disc_image_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES} gcc_s gcc_eh)
list(REMOVE_DUPLICATES disc_image_cxx_runtime)

# disc_image_library(<target> STATIC|SHARED <source>...): a disc_image library of that kind, as
# it is installed and packaged, from sources or from the objects of disc_image_objects. Every
# copy is named disc_image (libdisc_image.a, libdisc_image.so.<major>) and exports only what
# disc_image.h declares with DISC_IMAGE_EXPORT; the objects a shared copy is made of must be
# compiled with disc_image_EXPORTS, which CMake defines for a shared library's own sources.
function(disc_image_library target type)
  add_library(${target} ${type} ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME disc_image EXPORT_NAME disc_image DEFINE_SYMBOL disc_image_EXPORTS
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    # A static copy may still end up inside a shared object of the caller's.
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                              $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
                                      PRIVATE ${PROJECT_SOURCE_DIR}/src/disc_image)
  target_compile_features(${target} PUBLIC cxx_std_17)
  # The digest reads and decodes on several threads.
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:tarnquill_build_flags> Threads::Threads)
  if(type STREQUAL "STATIC")
    target_compile_definitions(${target} PUBLIC DISC_IMAGE_STATIC_DEFINE)
    target_link_libraries(${target} PRIVATE tarnquill_codecs)
    foreach(runtime_library IN LISTS disc_image_cxx_runtime)
      target_link_libraries(${target} INTERFACE $<$<LINK_LANGUAGE:C>:${runtime_library}>)
    endforeach()
  else()
    target_link_libraries(${target} PRIVATE tarnquill_shared_codecs)
    if(NOT WIN32 AND NOT APPLE)
      # Symbols of the C++ library that the compiler instantiates inside ours (its digit tables,
      # the typeinfo of its exceptions) are public wherever they land: the version script keeps
      # everything but the API inside.
      set(symbols ${PROJECT_SOURCE_DIR}/cmake/disc_image.map)
      target_link_options(${target} PRIVATE -Wl,--version-script=${symbols})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${symbols})
    endif()
  endif()
  if(TARNQUILL_SANITIZE)
    # The sanitized library calls into the sanitizer runtimes, so every program that links it,
    # an installed copy included, must link them too.
    target_link_options(${target} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()
