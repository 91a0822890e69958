# Release files, all made by `cmake --build <build> --target package`:
# - the archive: the program with its report schema, README, LICENSE, the notices of what the
#   program holds and the changelog in one folder; a .zip for Windows, else a .tar.gz with the
#   manual page too;
# - on Windows, the developer archive of disc_image.dll (made with the .zip), with its own notices;
# - on Debian, three packages: tarnquill (the program, linking Debian's shared libraries),
#   libdisc-image2 (the shared library, named after its SONAME) and libdisc-image-dev (the header,
#   the .so link, the static library, the CMake package and the pkg-config file), each with
#   Debian's copyright file and changelog.
# - for 64-bit Linux and Windows, the npm packages tarnquill and @tarnquill/<platform>
#   (npm/npm.cmake), each with the program's notices.

set(CPACK_PACKAGE_CONTACT "The tarnquill developers <tarnquill@users.noreply.invalid>")

# Every binary a release file holds comes with the licences of the libraries linked into it
# (cmake/notices.cmake): the archive's program (and the shared library it links, where it
# does), as NOTICES.txt at the archive's root; on Windows disc_image.dll, as NOTICES.txt at the
# developer archive's root, beside LICENSE. Packages that other tools make of the same binaries
# take the same files: NOTICES-tarnquill.txt for the program, NOTICES-disc_image_dll.txt for the
# DLL.
include(cmake/notices.cmake)
set(archived_binaries tarnquill)
if(tarnquill_library STREQUAL "disc_image")
  list(APPEND archived_binaries disc_image)
endif()
tarnquill_notices(tarnquill ${archived_binaries})
install(FILES ${TARNQUILL_NOTICES_tarnquill} DESTINATION . RENAME NOTICES.txt COMPONENT archive_root
        EXCLUDE_FROM_ALL)
if(WIN32)
  tarnquill_notices(disc_image_dll disc_image_dll)
  install(FILES ${TARNQUILL_NOTICES_disc_image_dll} DESTINATION . RENAME NOTICES.txt
          COMPONENT windows_developer EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION . COMPONENT windows_developer EXCLUDE_FROM_ALL)
endif()

# The Debian packages put the library in the multiarch folder, wherever this build installs it.
# A program that links this build's shared library finds it through a path relative to itself,
# which Debian forbids, so such a build makes no packages; a sanitized program is no package.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE
   AND NOT tarnquill_library STREQUAL "disc_image" AND NOT TARNQUILL_SANITIZE)
  set(TARNQUILL_DEBIAN_PACKAGES ON)
else()
  set(TARNQUILL_DEBIAN_PACKAGES OFF)
endif()
# A cross build for another Debian architecture (linux-arm64) makes that architecture's
# packages, whose dependencies dpkg-shlibdeps reads from that architecture's installed packages.
if(TARNQUILL_DEBIAN_PACKAGES AND CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE TARNQUILL_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR TARNQUILL_DEBIAN_ARCHITECTURE STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture cannot name the Debian architecture of "
                        "${CMAKE_LIBRARY_ARCHITECTURE}: install dpkg-dev (tests/install-deps.sh)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARNQUILL_DEBIAN_ARCHITECTURE})
  set(CPACK_TARNQUILL_DEBIAN_HOST_ARCH ${TARNQUILL_DEBIAN_ARCHITECTURE})
endif()

if(TARNQUILL_DEBIAN_PACKAGES)
  # The packages hold both libraries: the one this build is configured for and a copy of the
  # other kind. A shared copy compiles the sources once more, as a shared library's own, so that
  # the static library and the program stay as they are without it.
  get_target_property(disc_image_type disc_image TYPE)
  if(disc_image_type STREQUAL "STATIC_LIBRARY")
    get_target_property(disc_image_sources disc_image_objects SOURCES)
    disc_image_library(disc_image_shared SHARED ${disc_image_sources})
    set(debian_shared_library disc_image_shared)
    set(debian_static_library disc_image)
  else()
    set(debian_shared_library disc_image)
    set(debian_static_library tarnquill_disc_image)
  endif()
  install_library(lib/${CMAKE_LIBRARY_ARCHITECTURE} debian_development ${debian_shared_library}
                  STATIC_COPY ${debian_static_library} RUNTIME_COMPONENT debian_runtime
                  EXCLUDE_FROM_ALL)

  # Debian's policy on convenience copies: the package's program links Debian's shared codecs and
  # hash library, and depends on their packages through their shlibs. A self-contained program
  # (TARNQUILL_STATIC), which is for the archive, is linked once more for the package, from the
  # same sources and library objects. So no binary in the packages holds another package's code:
  # the static library holds only its own objects and leaves the codecs to the program that
  # links it, and no package needs Built-Using.
  if(TARNQUILL_STATIC)
    get_target_property(program_sources tarnquill SOURCES)
    get_target_property(program_definitions tarnquill COMPILE_DEFINITIONS)
    add_executable(tarnquill_debian ${program_sources} $<TARGET_OBJECTS:disc_image_objects>)
    target_compile_definitions(tarnquill_debian PRIVATE ${program_definitions}
                                                        DISC_IMAGE_STATIC_DEFINE)
    target_include_directories(tarnquill_debian PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                        ${PROJECT_BINARY_DIR}/include)
    target_compile_features(tarnquill_debian PRIVATE cxx_std_17)
    target_link_libraries(tarnquill_debian PRIVATE tarnquill_shared_codecs Threads::Threads
                                                   tarnquill_build_flags)
    set_target_properties(tarnquill_debian PROPERTIES
      OUTPUT_NAME tarnquill POSITION_INDEPENDENT_CODE ON
      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/debian/bin)
    set(debian_program tarnquill_debian)
  else()
    set(debian_program tarnquill)
  endif()
  # What the packages' binaries were linked from, for the packages' test.
  set(TARNQUILL_DEBIAN_LINK_MAPS "")
  foreach(binary IN ITEMS ${debian_program} ${debian_shared_library})
    tarnquill_link_map(${binary} map)
    list(APPEND TARNQUILL_DEBIAN_LINK_MAPS ${map})
  endforeach()
  install(TARGETS ${debian_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT debian_tarnquill EXCLUDE_FROM_ALL)
  install(FILES docs/report.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnquill
          COMPONENT debian_tarnquill EXCLUDE_FROM_ALL)
  install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian_tarnquill
          EXCLUDE_FROM_ALL)

  # Debian wants changelogs compressed, with no name or time in the gzip header: the upstream
  # CHANGELOG.md as changelog.gz, the packages' own as changelog.Debian.gz.
  set(debian_changelogs "")
  foreach(changelog IN ITEMS "CHANGELOG.md;changelog.gz" "packaging/debian/changelog;changelog.Debian.gz")
    list(GET changelog 0 source)
    list(GET changelog 1 name)
    set(compressed ${PROJECT_BINARY_DIR}/debian/${name})
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
      COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      COMMENT "Compressing ${source} as ${name}")
    list(APPEND debian_changelogs ${compressed})
  endforeach()
  add_custom_target(debian_changelogs ALL DEPENDS ${debian_changelogs})

  # Debian's machine-readable copyright file, made from LICENSE so that the two cannot differ:
  # the licence text follows its title line and the copyright line, indented by one space,
  # with its empty lines written as " .".
  file(READ LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
  set(copyright_line "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" license_text "${license}")
  string(STRIP "${license_text}" license_text)
  string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " license_text " ${license_text}")
  set(debian_copyright ${PROJECT_BINARY_DIR}/debian/copyright)
  configure_file(packaging/debian/copyright.in ${debian_copyright} @ONLY)

  foreach(package IN ITEMS tarnquill libdisc-image${PROJECT_VERSION_MAJOR} libdisc-image-dev)
    if(package STREQUAL "tarnquill")
      set(component debian_tarnquill)
    elseif(package STREQUAL "libdisc-image-dev")
      set(component debian_development)
    else()
      set(component debian_runtime)
    endif()
    install(FILES ${debian_copyright} ${debian_changelogs}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
            EXCLUDE_FROM_ALL)
  endforeach()
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
if(TARNQUILL_DEBIAN_PACKAGES)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_VENDOR ${TARNQUILL_VENDOR})
# Users have no use for the symbols; the build tree keeps them.
set(CPACK_STRIP_FILES ON)
# The archive's components; the Debian packages choose theirs in packaging/cpack_options.cmake.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};tarnquill;tarnquill;/"
                                 "${PROJECT_BINARY_DIR};tarnquill;archive_root;/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)

# Two builds of one commit make the same release files, byte for byte
# (tests/check-reproducible.sh): every time in a package is the commit's, which
# packaging/cpack_options.cmake asks cmake/SourceDateEpoch.cmake for when CPack runs; no mode
# comes from the builder's umask; no path from the build folder (the compile options in
# CMakeLists.txt).
find_package(Git QUIET)
set(CPACK_TARNQUILL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TARNQUILL_GIT "${GIT_EXECUTABLE}")
set(CPACK_TARNQUILL_SOURCE_DATE_EPOCH_MODULE ${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staged_files.cmake)
# Beside the packages, SHA256SUMS lists the program and every package this build made
# (packaging/release_files.cmake, after each generator).
set(CPACK_TARNQUILL_PROGRAM ${PROJECT_BINARY_DIR}/tarnquill${CMAKE_EXECUTABLE_SUFFIX})
set(CPACK_TARNQUILL_GENERATORS ${CPACK_GENERATOR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/release_files.cmake)
# With them, the build's record of the Debian packages it used (tarnquill-<version>-<system>.buildinfo):
# those that hold the compilers and tools it runs, the libraries it links and the tools the
# release files are made with, with everything they need; the source packages of the codecs this
# project builds (their BUILT-FROM stamps); and the packages of the Debian 11 root that the Linux
# wheel's library is built in.
set(CPACK_TARNQUILL_BUILD_TOOLS ${CMAKE_CXX_COMPILER} ${CMAKE_C_COMPILER} ${CMAKE_STRIP}
                                ${CMAKE_COMMAND})
set(CPACK_TARNQUILL_BUILD_PACKAGES tar gzip python3-setuptools python3-wheel python3-pip)
if(WIN32)
  list(APPEND CPACK_TARNQUILL_BUILD_PACKAGES zip libz-mingw-w64-dev perl)
  set(CPACK_TARNQUILL_CODEC_STAMPS ${TARNQUILL_WINDOWS_CODECS}/BUILT-FROM)
else()
  list(APPEND CPACK_TARNQUILL_BUILD_PACKAGES zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libssl-dev
                                             file dpkg-dev debootstrap)
  if(TARNQUILL_WHEEL_BUILT)
    set(CPACK_TARNQUILL_WHEEL_ROOT_STAMP ${TARNQUILL_WHEEL_ROOT}/etc/tarnquill-wheel-root)
  endif()
endif()
# With them, the npm packages of the program (npm/npm.cmake), with the program's notices.
set(TARNQUILL_NOTICES_FILE ${TARNQUILL_NOTICES_tarnquill})
include(${PROJECT_SOURCE_DIR}/npm/npm.cmake)
# A build whose release files include the Python wheel (cmake/python_wheel.cmake), but which could
# not make it, makes none of them: packaging/release_tools.cmake says what to install.
if(tarnquill_wheel_wanted AND NOT TARNQUILL_WHEEL_BUILT)
  set(CPACK_TARNQUILL_WHEEL_MISSING "${tarnquill_wheel_missing}")
endif()
# On Windows, beside the program's archive, the developer archive of disc_image.dll: the install
# component windows_developer, packed as the program's archive is.
if(WIN32)
  set(CPACK_TARNQUILL_DEVELOPER_ARCHIVE disc_image-${PROJECT_VERSION}-win64-dev)
  set(CPACK_TARNQUILL_BUILD_DIR ${PROJECT_BINARY_DIR})
  set(CPACK_TARNQUILL_CMAKE ${CMAKE_COMMAND})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_DEBIAN_TARNQUILL_GROUP tarnquill)
set(CPACK_COMPONENT_DEBIAN_DEVELOPMENT_GROUP libdisc-image-dev)
set(CPACK_DEBIAN_TARNQUILL_PACKAGE_NAME tarnquill)
set(CPACK_DEBIAN_TARNQUILL_PACKAGE_SECTION utils)
# Each description's first line is its package's synopsis.
set(CPACK_DEBIAN_TARNQUILL_DESCRIPTION
    "checks a Star Fox Assault disc image and reports its header as JSON
tarnquill checks one GameCube disc image of Star Fox Assault, a plain image
or one in a CISO, GCZ, WDF, WBFS, WIA or RVZ container, and reports what the
disc's header says as one line of JSON: game ID, internal name, region,
revision, container format and size. It checks the disc header and the
container's header, tables and stored checksums and hashes as far as that
header needs them. When the file is not a readable dump of that disc it says
exactly why, with one message and a distinct exit status.")
# The program's dependencies are those of its ELF file, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_TARNQUILL_PACKAGE_SHLIBDEPS ON)
set(debian_runtime_package libdisc-image${PROJECT_VERSION_MAJOR})
string(TOUPPER "${debian_runtime_package}" debian_runtime_group)
set(CPACK_COMPONENT_DEBIAN_RUNTIME_GROUP ${debian_runtime_package})
set(CPACK_DEBIAN_${debian_runtime_group}_PACKAGE_NAME ${debian_runtime_package})
set(CPACK_DEBIAN_${debian_runtime_group}_PACKAGE_SECTION libs)
# Depends from the library's own ELF file; a shlibs file that tells programs linking it which
# package and version to depend on (any later 2.x keeps the ABI); and the ldconfig trigger, in
# place of the maintainer scripts that CPack writes to call ldconfig.
set(CPACK_DEBIAN_${debian_runtime_group}_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack names a control file as its source is named.
set(debian_triggers ${PROJECT_BINARY_DIR}/debian/${debian_runtime_package}/triggers)
file(WRITE ${debian_triggers} "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_${debian_runtime_group}_PACKAGE_CONTROL_EXTRA ${debian_triggers})
set(CPACK_DEBIAN_${debian_runtime_group}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_${debian_runtime_group}_DESCRIPTION
    "library reading Star Fox Assault disc images
disc_image reads GameCube disc images of Star Fox Assault, plain or in a
CISO, GCZ, WDF, WBFS, WIA or RVZ container, through a caller-supplied source
of bytes, serves any byte of a GameCube disc, validates its header and renders
the same JSON report as the tarnquill program.

This package holds the shared library.")
set(CPACK_DEBIAN_LIBDISC-IMAGE-DEV_PACKAGE_NAME libdisc-image-dev)
set(CPACK_DEBIAN_LIBDISC-IMAGE-DEV_PACKAGE_SECTION libdevel)
# The static library leaves its codecs to the program that links it.
set(CPACK_DEBIAN_LIBDISC-IMAGE-DEV_PACKAGE_DEPENDS
    "${debian_runtime_package} (= ${PROJECT_VERSION}), zlib1g-dev, libbz2-dev, liblzma-dev, libzstd-dev, libssl-dev")
set(CPACK_DEBIAN_LIBDISC-IMAGE-DEV_DESCRIPTION
    "library reading Star Fox Assault disc images (development files)
disc_image reads GameCube disc images of Star Fox Assault, plain or in a
CISO, GCZ, WDF, WBFS, WIA or RVZ container, through a caller-supplied source
of bytes, serves any byte of a GameCube disc, validates its header and renders
the same JSON report as the tarnquill program.

This package holds the header, the link to the shared library, the static
library, the CMake package (which names the shared library) and the
pkg-config file. The static library needs zlib, bzip2, liblzma, zstd and
OpenSSL's libcrypto (SHA-1 and MD5), which the pkg-config file names with
--static.")

# A source archive is the tracked tree: no build folders, no repository (in a git worktree,
# .git is a file that names one). In place of the repository's commit time it carries the file
# SOURCE_DATE_EPOCH (cmake/SourceDateEpoch.cmake), written by
# packaging/source_date_epoch_file.cmake, never copied from the tree.
set(CPACK_SOURCE_GENERATOR TGZ)
# Each pattern is a regular expression, written once more into CPack's own configuration.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "/node_modules/" "/\\\\.cache/" "/SOURCE_DATE_EPOCH$")
set(CPACK_TARNQUILL_SOURCE_DATE_EPOCH_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/source_date_epoch_file.cmake)
# The 64-bit ARM archive names its processor beside the system; the x86-64 one keeps its name.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
