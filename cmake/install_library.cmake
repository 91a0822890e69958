# install_library(<libdir> <component> [EXCLUDE_FROM_ALL]): installs disc_image for programs that
# link it, as <component>: the headers, the library in <libdir>, its CMake package in
# <libdir>/cmake/disc_image and its pkg-config file in <libdir>/pkgconfig. Called once for the
# configured layout and once more for the Debian package's multiarch one.
function(install_library libdir component)
  set(exclude ${ARGN})
  install(TARGETS disc_image tarnquill_codecs EXPORT disc_image_${component}
          ARCHIVE DESTINATION ${libdir} COMPONENT ${component} ${exclude}
          LIBRARY DESTINATION ${libdir} COMPONENT ${component} NAMELINK_COMPONENT ${component} ${exclude}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component} ${exclude})
  install(FILES src/disc_image/disc_image.h src/disc_image/disc_image_c.h
                ${PROJECT_BINARY_DIR}/include/disc_image/disc_image_export.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/disc_image COMPONENT ${component} ${exclude})

  set(package_dir ${libdir}/cmake/disc_image)
  install(EXPORT disc_image_${component} NAMESPACE disc_image:: FILE disc_image-targets.cmake
          DESTINATION ${package_dir} COMPONENT ${component} ${exclude})
  install(FILES cmake/disc_image-config.cmake ${PROJECT_BINARY_DIR}/disc_image-config-version.cmake
          DESTINATION ${package_dir} COMPONENT ${component} ${exclude})

  # The prefix is known only when installing (`--prefix`, a package's /usr), so the file is
  # written then: everything else now, the prefix last.
  get_target_property(type disc_image TYPE)
  set(static_define "")
  if(type STREQUAL "STATIC_LIBRARY")
    set(static_define " -DDISC_IMAGE_STATIC_DEFINE")
  endif()
  set(sanitizer_libs "")
  if(TARNQUILL_SANITIZE)
    set(sanitizer_libs " -fsanitize=address,undefined")
  endif()
  # A static library leaves its codecs to the program that links it: pkg-config --static names
  # them, by their own pkg-config files where they have one (bzip2 has none).
  set(codec_requires "")
  set(codec_libs "")
  if(type STREQUAL "STATIC_LIBRARY")
    set(codec_requires "\nRequires.private: zlib, liblzma, libzstd")
    set(codec_libs "\nLibs.private: -lbz2")
  endif()
  set(prefix "@prefix@")
  set(pc_template ${PROJECT_BINARY_DIR}/pkgconfig/${component}/disc_image.pc.in)
  set(pc_file ${PROJECT_BINARY_DIR}/pkgconfig/${component}/disc_image.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/disc_image.pc.in ${pc_template} @ONLY)
  install(CODE "set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${pc_template}\" \"${pc_file}\" @ONLY)"
          COMPONENT ${component} ${exclude})
  install(FILES ${pc_file} DESTINATION ${libdir}/pkgconfig COMPONENT ${component} ${exclude})
endfunction()

include(CMakePackageConfigHelpers)
# A release of the same major version keeps the library's interface: 2.x accepts a request
# for any 2.x version at or below it, and no 1.x request.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/disc_image-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
