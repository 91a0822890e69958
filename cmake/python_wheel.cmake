# The Python package as a wheel that needs nothing installed, a release file beside the archive:
# disc_image-<version>-py3-none-<platform>.whl holds the package, the shared library it loads
# (with the codecs and the C++ runtime linked in, so that it imports only the C library, or on
# Windows only system DLLs), the licence texts and the notices of everything linked in. The
# source distribution disc_image-<version>.tar.gz beside the Linux wheel builds the library with
# CMake where no wheel fits. packaging/python_dist.py writes both, with Debian's Python and no
# network.
#
# The Linux wheel's library is built in a Debian 11 root (tests/build-wheel-root.sh), with that
# system's compiler and codec archives, so that it runs on glibc 2.31 and later: its tag is
# manylinux_<TARNQUILL_WHEEL_GLIBC>_x86_64, the newest glibc symbol version the library needs,
# which the build checks against the library it made.
#
# Only a self-contained build makes one: it links the codecs' archives. TARNQUILL_PYTHON_WHEEL is
# AUTO (for a self-contained x86-64 Linux or Windows build, the wheel or no build: the release
# files list it), ON (the wheel or no build, for any build) or OFF.
#
# TARNQUILL_WHEEL_LICENSE_FILES lists the licence texts the wheel carries besides the notices of
# its library (NOTICES-python_wheel.txt): each file is copied into the wheel's
# .dist-info/licenses folder under its own name.

set(TARNQUILL_PYTHON_WHEEL AUTO CACHE STRING "Build the Python wheel: AUTO, ON or OFF")
set_property(CACHE TARNQUILL_PYTHON_WHEEL PROPERTY STRINGS AUTO ON OFF)
set(TARNQUILL_WHEEL_LICENSE_FILES ${PROJECT_SOURCE_DIR}/LICENSE CACHE STRING
    "The licence texts the Python wheel carries in its .dist-info/licenses folder")
if(DEFINED ENV{TARNQUILL_WHEEL_ROOT})
  set(wheel_root_default $ENV{TARNQUILL_WHEEL_ROOT})
else()
  set(wheel_root_default /var/cache/tarnquill/bullseye-root)
endif()
set(TARNQUILL_WHEEL_ROOT ${wheel_root_default} CACHE PATH
    "The Debian 11 root the Linux wheel's library is built in (tests/build-wheel-root.sh)")
# The newest glibc symbol version the Linux wheel's library needs, which names its manylinux tag,
# and the newest it may need: Debian 11's and Ubuntu 20.04's.
set(TARNQUILL_WHEEL_GLIBC 2.14)
set(TARNQUILL_WHEEL_GLIBC_LIMIT 2.31)

set(tarnquill_wheel_missing "")
set(tarnquill_wheel_fix "run tests/install-deps.sh")
if(NOT TARNQUILL_STATIC OR TARNQUILL_SANITIZE OR TARNQUILL_FUZZ)
  set(tarnquill_wheel_missing "a self-contained build without sanitizers (TARNQUILL_STATIC)")
elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(tarnquill_wheel_missing "an x86-64 target")
elseif(NOT WIN32 AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(tarnquill_wheel_missing "a Linux or Windows target")
endif()
# A build that can make the wheel makes it, or stops: the release files list it.
set(tarnquill_wheel_wanted ${TARNQUILL_PYTHON_WHEEL})
if(tarnquill_wheel_wanted STREQUAL "AUTO")
  if(tarnquill_wheel_missing)
    set(tarnquill_wheel_wanted OFF)
  else()
    set(tarnquill_wheel_wanted ON)
  endif()
endif()
if(NOT tarnquill_wheel_missing)
  # Debian's Python (tomllib, zipfile, tarfile), never the target's.
  find_program(TARNQUILL_WHEEL_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
               DOC "Debian's Python 3, which writes the Python wheel")
  if(TARNQUILL_WHEEL_PYTHON)
    execute_process(COMMAND ${TARNQUILL_WHEEL_PYTHON} -c "import tomllib, zipfile, tarfile, gzip"
                    RESULT_VARIABLE wheel_tools_status OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT TARNQUILL_WHEEL_PYTHON OR NOT wheel_tools_status EQUAL 0)
    set(tarnquill_wheel_missing "Debian 12's python3")
  elseif(NOT WIN32 AND NOT EXISTS ${TARNQUILL_WHEEL_ROOT}/etc/tarnquill-wheel-root)
    set(tarnquill_wheel_missing "the Debian 11 root ${TARNQUILL_WHEEL_ROOT}")
    set(tarnquill_wheel_fix
        "run tests/install-deps.sh, then, as root, bash tests/build-wheel-root.sh ${TARNQUILL_WHEEL_ROOT}")
  endif()
endif()
set(tarnquill_wheel_needs "The Python wheel, a release file, needs ${tarnquill_wheel_missing}: "
    "${tarnquill_wheel_fix} (or configure with -DTARNQUILL_PYTHON_WHEEL=OFF for a build without "
    "it)")
string(JOIN "" tarnquill_wheel_needs ${tarnquill_wheel_needs})
if(NOT tarnquill_wheel_wanted)
  set(TARNQUILL_WHEEL_BUILT OFF)
elseif(NOT tarnquill_wheel_missing)
  set(TARNQUILL_WHEEL_BUILT ON)
elseif(TARNQUILL_PYTHON_WHEEL STREQUAL "AUTO")
  # The program and the library build without it; only the release files, which list it, are
  # refused (packaging/release_tools.cmake), so that nothing is released without the wheel.
  set(TARNQUILL_WHEEL_BUILT OFF)
  message(STATUS "${tarnquill_wheel_needs}; the build goes on, and packaging stops until then")
else()
  message(FATAL_ERROR "${tarnquill_wheel_needs}")
endif()
if(NOT TARNQUILL_WHEEL_BUILT)
  return()
endif()

set(wheel_dist ${PROJECT_SOURCE_DIR}/packaging/python_dist.py)
set(wheel_work ${PROJECT_BINARY_DIR}/python-wheel)
file(GLOB_RECURSE wheel_package_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/src/*.py
     ${PROJECT_SOURCE_DIR}/python/src/*.typed)
set(wheel_package_inputs ${wheel_package_files} ${PROJECT_SOURCE_DIR}/python/pyproject.toml
                         ${PROJECT_SOURCE_DIR}/python/README.md)
find_package(Git QUIET)
# Every time in the release files is the commit's.
set(wheel_python ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DGIT=${GIT_EXECUTABLE}"
    -DMODULE=${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake
    -P ${PROJECT_SOURCE_DIR}/packaging/python_wheel.cmake -- ${TARNQUILL_WHEEL_PYTHON})
set(wheel_dist_inputs ${wheel_dist} ${PROJECT_SOURCE_DIR}/packaging/python_wheel.cmake)

if(WIN32)
  # disc_image.dll already links every codec and runtime statically; stripped, it is stamped
  # with SOURCE_DATE_EPOCH.
  include(${PROJECT_SOURCE_DIR}/cmake/notices.cmake)
  tarnquill_notices(python_wheel disc_image_dll)
  set(wheel_platform win_amd64)
  set(wheel_library_name disc_image.dll)
  set(wheel_library ${wheel_work}/library/${wheel_library_name})
  add_custom_command(
    OUTPUT ${wheel_library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wheel_work}/library
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DGIT=${GIT_EXECUTABLE}"
            -DMODULE=${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake
            -P ${PROJECT_SOURCE_DIR}/packaging/python_wheel.cmake --
            ${CMAKE_STRIP} -o ${wheel_library} $<TARGET_FILE:disc_image_dll>
    DEPENDS disc_image_dll ${PROJECT_SOURCE_DIR}/packaging/python_wheel.cmake
    COMMENT "Stripping the Python wheel's ${wheel_library_name}"
    VERBATIM)
  set(wheel_library_dependencies notices_python_wheel)
else()
  # The library once more, as a shared library's own objects compiled and linked in the Debian 11
  # root by its g++ 10, with its codec archives (bzip2's position-independent one) and its C++
  # runtime linked in: every symbol but the API stays inside, and nothing is left to find at run
  # time but the C library's. Inside the root the source folder is /tarnquill/source and this
  # build folder /tarnquill/build, whatever they are here.
  set(wheel_platform manylinux_${TARNQUILL_WHEEL_GLIBC}_x86_64)
  string(REPLACE "." "_" wheel_platform "${wheel_platform}")
  set(wheel_library_name libdisc_image.so.${PROJECT_VERSION_MAJOR})
  set(wheel_library ${wheel_work}/library/${wheel_library_name})
  set(in_root /tarnquill/build/python-wheel)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" wheel_config)
  separate_arguments(wheel_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${wheel_config}}")
  list(APPEND wheel_flags -std=c++17 -fPIC -pthread -fvisibility=hidden -fvisibility-inlines-hidden
       -Ddisc_image_EXPORTS -Wall -Wextra -Wpedantic -ffile-prefix-map=/tarnquill/source=.
       -ffile-prefix-map=/tarnquill/build=build -I/tarnquill/source/include
       -I/tarnquill/build/include -I/tarnquill/source/src/disc_image)
  if(TARNQUILL_WERROR)
    list(APPEND wheel_flags -Werror)
  endif()
  get_target_property(wheel_sources disc_image_objects SOURCES)
  set(wheel_script "#!/bin/sh\n# Made by cmake/python_wheel.cmake: run in the Debian 11 root.\nset -eu\n")
  string(APPEND wheel_script "rm -rf ${in_root}/objects && mkdir -p ${in_root}/objects ${in_root}/library\n")
  set(wheel_objects "")
  set(wheel_source_paths "")
  # Four compilers at a time.
  set(wheel_wait "wait\n")
  set(wheel_running 0)
  foreach(source IN LISTS wheel_sources)
    if(wheel_running EQUAL 4)
      string(APPEND wheel_script "${wheel_wait}")
      set(wheel_running 0)
    endif()
    math(EXPR wheel_running "${wheel_running} + 1")
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    set(source_flags ${wheel_flags})
    if(definitions)
      list(TRANSFORM definitions PREPEND -D)
      list(APPEND source_flags ${definitions})
    endif()
    string(MAKE_C_IDENTIFIER "${source}" object)
    list(JOIN source_flags " " source_flags)
    string(APPEND wheel_script
           "g++ ${source_flags} -c /tarnquill/source/${source} -o ${in_root}/objects/${object}.o &\n")
    list(APPEND wheel_objects ${in_root}/objects/${object}.o)
    list(APPEND wheel_source_paths ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  list(JOIN wheel_objects " " wheel_objects)
  set(codecs /usr/lib/x86_64-linux-gnu)
  string(APPEND wheel_script "${wheel_wait}"
"g++ -shared -o ${in_root}/library/${wheel_library_name} -Wl,-soname,${wheel_library_name} \\
  ${wheel_objects} \\
  ${codecs}/libz.a /opt/wheel-codecs/lib/libbz2.a ${codecs}/liblzma.a ${codecs}/libzstd.a \\
  ${codecs}/libcrypto.a -static-libstdc++ -static-libgcc -pthread -Wl,-z,defs \\
  -Wl,--version-script=/tarnquill/source/cmake/disc_image.map \\
  -Wl,-Map=${in_root}/library/${wheel_library_name}.map
")
  # A compiler that failed leaves no object: the link then fails naming it.
  file(GENERATE OUTPUT ${wheel_work}/build-library.sh CONTENT "${wheel_script}")
  set(in_wheel_root sh ${PROJECT_SOURCE_DIR}/packaging/in_wheel_root.sh)
  file(GLOB_RECURSE wheel_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h
       ${PROJECT_SOURCE_DIR}/src/disc_image/*.h)
  set(wheel_built ${wheel_work}/library/built/${wheel_library_name})
  add_custom_command(
    OUTPUT ${wheel_built} ${wheel_built}.map
    COMMAND ${in_wheel_root} ${TARNQUILL_WHEEL_ROOT} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
            sh ${in_root}/build-library.sh
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wheel_work}/library/built
    COMMAND ${CMAKE_COMMAND} -E rename ${wheel_work}/library/${wheel_library_name} ${wheel_built}
    COMMAND ${CMAKE_COMMAND} -E rename ${wheel_work}/library/${wheel_library_name}.map
            ${wheel_built}.map
    DEPENDS ${wheel_source_paths} ${wheel_headers} ${wheel_work}/build-library.sh
            ${PROJECT_SOURCE_DIR}/cmake/disc_image.map ${PROJECT_SOURCE_DIR}/packaging/in_wheel_root.sh
            ${TARNQUILL_WHEEL_ROOT}/etc/tarnquill-wheel-root
    COMMENT "Building the Python wheel's ${wheel_library_name} in the Debian 11 root"
    VERBATIM)

  # Its notices, by packaging/write_notices.cmake from its link map, with the root's package
  # database and copyright files: the map names the root's files by their paths inside it, and
  # the position-independent bzip2 by its path here.
  set(wheel_notices_dir ${PROJECT_BINARY_DIR}/notices)
  set(TARNQUILL_NOTICES_python_wheel ${wheel_notices_dir}/NOTICES-python_wheel.txt)
  set(wheel_settings ${wheel_notices_dir}/NOTICES-python_wheel.cmake)
  file(GENERATE OUTPUT ${wheel_settings} CONTENT
"set(NOTICES [[${TARNQUILL_NOTICES_python_wheel}]])
set(MAPS [[${wheel_work}/library/notices.map]])
set(BINARIES [[${wheel_library_name}]])
set(PROJECT [[${PROJECT_NAME} ${PROJECT_VERSION}]])
set(SYSTEM [[Linux x86_64, built in Debian 11]])
set(BUILD_DIR [[/tarnquill/build]])
set(PREFIXES [[${TARNQUILL_WHEEL_ROOT}/opt/wheel-codecs]])
")
  add_custom_command(
    OUTPUT ${TARNQUILL_NOTICES_python_wheel}
    COMMAND sed "s|/opt/wheel-codecs/|${TARNQUILL_WHEEL_ROOT}/opt/wheel-codecs/|g"
            ${wheel_built}.map > ${wheel_work}/library/notices.map
    COMMAND ${in_wheel_root} --host ${TARNQUILL_WHEEL_ROOT} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
            ${CMAKE_COMMAND} -DSETTINGS=${wheel_settings}
            -P ${PROJECT_SOURCE_DIR}/packaging/write_notices.cmake
    DEPENDS ${wheel_built} ${wheel_settings} ${PROJECT_SOURCE_DIR}/packaging/write_notices.cmake
    COMMENT "Listing the libraries linked into the Python wheel's ${wheel_library_name} with their licences"
    VERBATIM)
  add_custom_target(notices_python_wheel ALL DEPENDS ${TARNQUILL_NOTICES_python_wheel})

  # Stripped, and held to its tag: the newest glibc symbol version it needs must be the tag's,
  # and no newer than Debian 11's.
  add_custom_command(
    OUTPUT ${wheel_library}
    COMMAND ${CMAKE_STRIP} -o ${wheel_library} ${wheel_built}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=${wheel_library}
            -DGLIBC=${TARNQUILL_WHEEL_GLIBC} -DLIMIT=${TARNQUILL_WHEEL_GLIBC_LIMIT}
            -P ${PROJECT_SOURCE_DIR}/packaging/wheel_glibc.cmake
    DEPENDS ${wheel_built} ${PROJECT_SOURCE_DIR}/packaging/wheel_glibc.cmake
    COMMENT "Checking the Python wheel's ${wheel_library_name} against manylinux_${TARNQUILL_WHEEL_GLIBC}"
    VERBATIM)
  # The library is built in the root by the notices' target first, so that two targets never
  # build and move it at once.
  set(wheel_library_dependencies notices_python_wheel)
endif()

set(TARNQUILL_WHEEL_LICENSE_FILES ${TARNQUILL_WHEEL_LICENSE_FILES} ${TARNQUILL_NOTICES_python_wheel})
set(TARNQUILL_WHEEL
    ${PROJECT_BINARY_DIR}/disc_image-${PROJECT_VERSION}-py3-none-${wheel_platform}.whl)
add_custom_command(
  OUTPUT ${TARNQUILL_WHEEL}
  COMMAND ${wheel_python} ${wheel_dist} wheel ${PROJECT_SOURCE_DIR}/python ${PROJECT_VERSION}
          ${wheel_platform} ${wheel_library} ${wheel_library_name} ${TARNQUILL_NOTICES_python_wheel}
          ${TARNQUILL_WHEEL} ${TARNQUILL_WHEEL_LICENSE_FILES}
  DEPENDS ${wheel_library} ${wheel_package_inputs} ${TARNQUILL_WHEEL_LICENSE_FILES}
          ${wheel_dist_inputs}
  COMMENT "Writing the Python wheel ${TARNQUILL_WHEEL}"
  VERBATIM)
add_custom_target(python_wheel ALL DEPENDS ${TARNQUILL_WHEEL})
if(wheel_library_dependencies)
  # The notices are written by their own target first, never by two targets at once.
  add_dependencies(python_wheel ${wheel_library_dependencies})
endif()
# Listed in SHA256SUMS with the packages (packaging/release_files.cmake).
set(CPACK_TARNQUILL_WHEEL ${TARNQUILL_WHEEL})

# The source distribution, made once, by the Linux build: the package's folder, and the files of
# the library's project that building the library alone takes, under library/.
if(NOT WIN32)
  set(sdist_project_files CMakeLists.txt LICENSE README.md CHANGELOG.md docs/report.schema.json
      docs/tarnquill.1)
  file(GLOB_RECURSE sdist_globbed CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/cmake/* ${PROJECT_SOURCE_DIR}/include/* ${PROJECT_SOURCE_DIR}/src/*)
  list(APPEND sdist_project_files ${sdist_globbed})
  list(SORT sdist_project_files)
  file(GLOB_RECURSE sdist_python_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/*)
  list(FILTER sdist_python_files EXCLUDE REGEX "/__pycache__/|\\.egg-info/")
  list(TRANSFORM sdist_project_files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sdist_inputs)
  set(TARNQUILL_SDIST ${PROJECT_BINARY_DIR}/disc_image-${PROJECT_VERSION}.tar.gz)
  add_custom_command(
    OUTPUT ${TARNQUILL_SDIST}
    COMMAND ${wheel_python} ${wheel_dist} sdist ${PROJECT_SOURCE_DIR}/python ${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR} ${TARNQUILL_SDIST} ${sdist_project_files}
    DEPENDS ${sdist_inputs} ${sdist_python_files} ${wheel_dist_inputs}
    COMMENT "Writing the Python source distribution ${TARNQUILL_SDIST}"
    VERBATIM)
  add_custom_target(python_sdist ALL DEPENDS ${TARNQUILL_SDIST})
  # Listed in SHA256SUMS with the wheel.
  set(CPACK_TARNQUILL_SDIST ${TARNQUILL_SDIST})
endif()
