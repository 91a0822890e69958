# install_library(<libdir> <component> <library> [STATIC_COPY <static library>]
#                 [RUNTIME_COMPONENT <component>] [EXCLUDE_FROM_ALL]): installs the disc_image
# target <library> for programs that link it, as <component>: the headers, the library in
# <libdir>, its CMake package in <libdir>/cmake/disc_image and its pkg-config file in
# <libdir>/pkgconfig. A shared library's runtime files (libdisc_image.so.<major> and the file it
# names) go into RUNTIME_COMPONENT where one is given. STATIC_COPY installs the static library of
# the same objects beside a shared one, for programs that link it statically; the CMake package
# names the shared one. Called once for the configured layout and once more for the Debian
# packages' multiarch one.
function(install_library libdir component library)
  cmake_parse_arguments(PARSE_ARGV 3 arg "EXCLUDE_FROM_ALL" "STATIC_COPY;RUNTIME_COMPONENT" "")
  set(exclude "")
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(runtime_component ${component})
  if(arg_RUNTIME_COMPONENT)
    set(runtime_component ${arg_RUNTIME_COMPONENT})
  endif()
  install(TARGETS ${library} tarnquill_codecs EXPORT disc_image_${component}
          ARCHIVE DESTINATION ${libdir} COMPONENT ${component} ${exclude}
          LIBRARY DESTINATION ${libdir} COMPONENT ${runtime_component} NAMELINK_COMPONENT ${component} ${exclude}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${runtime_component} ${exclude})
  if(arg_STATIC_COPY)
    install(TARGETS ${arg_STATIC_COPY} ARCHIVE DESTINATION ${libdir} COMPONENT ${component} ${exclude})
  endif()
  install(FILES include/disc_image/disc_image.h include/disc_image/disc_image_c.h
                include/disc_image/disc_image_errors.h
                ${PROJECT_BINARY_DIR}/include/disc_image/disc_image_export.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/disc_image COMPONENT ${component} ${exclude})

  set(package_dir ${libdir}/cmake/disc_image)
  install(EXPORT disc_image_${component} NAMESPACE disc_image:: FILE disc_image-targets.cmake
          DESTINATION ${package_dir} COMPONENT ${component} ${exclude})
  install(FILES cmake/disc_image-config.cmake ${PROJECT_BINARY_DIR}/disc_image-config-version.cmake
          DESTINATION ${package_dir} COMPONENT ${component} ${exclude})

  get_target_property(type ${library} TYPE)
  set(static_define "")
  if(type STREQUAL "STATIC_LIBRARY")
    set(static_define " -DDISC_IMAGE_STATIC_DEFINE")
  endif()
  set(sanitizer_libs "")
  if(TARNQUILL_SANITIZE)
    set(sanitizer_libs " -fsanitize=address,undefined")
  endif()
  # A static library leaves its codecs to the program that links it: pkg-config --static names
  # them, by their own pkg-config files where they have one (bzip2 has none), and the C++
  # runtime, which a program linked by a C compiler lacks.
  set(codec_requires "")
  set(codec_libs "")
  if(type STREQUAL "STATIC_LIBRARY" OR arg_STATIC_COPY)
    set(codec_requires "\nRequires.private: zlib, liblzma, libzstd, libcrypto")
    list(TRANSFORM disc_image_cxx_runtime PREPEND -l OUTPUT_VARIABLE runtime_flags)
    list(JOIN runtime_flags " " runtime_flags)
    set(codec_libs "\nLibs.private: -lbz2 -pthread ${runtime_flags}")
  endif()
  # The prefix is found from the file's own folder, so that a prefix moved or unpacked elsewhere
  # still works; an absolute libdir stays as it is.
  if(IS_ABSOLUTE "${libdir}")
    set(pc_libdir "${libdir}")
    set(prefix "${CMAKE_INSTALL_PREFIX}")
  else()
    set(pc_libdir "\${prefix}/${libdir}")
    file(RELATIVE_PATH prefix_from_pc_dir /prefix/${libdir}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" prefix_from_pc_dir "${prefix_from_pc_dir}")
    set(prefix "\${pcfiledir}/${prefix_from_pc_dir}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(pc_file ${PROJECT_BINARY_DIR}/pkgconfig/${component}/disc_image.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/disc_image.pc.in ${pc_file} @ONLY)
  install(FILES ${pc_file} DESTINATION ${libdir}/pkgconfig COMPONENT ${component} ${exclude})
endfunction()

include(CMakePackageConfigHelpers)
# A release of the same major version keeps the library's interface: 2.x accepts a request
# for any 2.x version at or below it, and no 1.x request.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/disc_image-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
