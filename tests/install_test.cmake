# Installs disc_image and tarnquill into a fresh prefix, checks what landed there, and builds and
# runs programs outside this project against the installed library every way a caller can take
# it: CMake's find_package (an executable, a shared object holding the library, and a C program
# of a project that compiles no C++) and a plain compiler command with pkg-config's flags, for
# C++ and for C.
# A shared library must name its major version, export nothing but the API, and the installed
# program that links it must start from the prefix, wherever the prefix moves.
# Run with cmake -P and: LIBRARY (this_build: install BUILD_DIR as it is; shared: first build
# SOURCE_DIR anew with BUILD_SHARED_LIBS on and the program linked to it), BUILD_DIR or
# SOURCE_DIR, CONFIG, WORK_DIR, CONSUMER_DIR, GENERATOR, CXX_COMPILER, C_COMPILER, SAMPLE_DIR,
# DOCS_DIR, VERSION, NM, READELF, C_INTERFACE_EXPORTS (the DLL's .def file, which lists the C
# functions).
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
if(LIBRARY STREQUAL "shared")
  set(BUILD_DIR ${WORK_DIR}/build)
  run_step("configuring the shared build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
           -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
           "-DCMAKE_BUILD_TYPE=${CONFIG}" -DBUILD_SHARED_LIBS=ON -DTARNQUILL_STATIC=OFF -DBUILD_TESTING=OFF)
  run_step("building the shared build" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_INSTALL_LIBDIR BUILD_SHARED_LIBS
           TARNQUILL_STATIC)
set(libdir ${build_CMAKE_INSTALL_LIBDIR})
set(shared ${build_BUILD_SHARED_LIBS})
string(REGEX MATCH "^[0-9]+" major "${VERSION}")

run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
string(TOLOWER "${CONFIG}" config_suffix)
if(config_suffix STREQUAL "")
  set(config_suffix noconfig)
endif()
if(shared)
  set(library_files ${libdir}/libdisc_image.so ${libdir}/libdisc_image.so.${major}
                    ${libdir}/libdisc_image.so.${VERSION})
else()
  set(library_files ${libdir}/libdisc_image.a)
endif()
# The program with its manual page and report schema, the library with its headers and
# packages, and nothing of the tests.
set(manual_page share/man/man1/tarnquill.1.gz)
set(schema share/tarnquill/report.schema.json)
set(expected_files
    bin/tarnquill
    ${manual_page}
    ${schema}
    include/disc_image/disc_image.h
    include/disc_image/disc_image_c.h
    include/disc_image/disc_image_errors.h
    include/disc_image/disc_image_export.h
    ${libdir}/cmake/disc_image/disc_image-config-version.cmake
    ${libdir}/cmake/disc_image/disc_image-config.cmake
    ${libdir}/cmake/disc_image/disc_image-targets-${config_suffix}.cmake
    ${libdir}/cmake/disc_image/disc_image-targets.cmake
    ${library_files}
    ${libdir}/pkgconfig/disc_image.pc)
list(SORT expected_files)
file(GLOB_RECURSE installed_files RELATIVE ${prefix} ${prefix}/*)
list(SORT installed_files)
expect_list("installed files" "${installed_files}" "${expected_files}")
expect_compressed_copy(${prefix}/${manual_page} ${DOCS_DIR}/tarnquill.1)
expect_same_file(${prefix}/${schema} ${DOCS_DIR}/report.schema.json)

set(program ${prefix}/bin/tarnquill)
if(shared)
  # The major version names the ABI.
  set(library ${prefix}/${libdir}/libdisc_image.so.${VERSION})
  execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "Library soname: \\[([^]]*)\\]" _ "${dynamic}")
  if(NOT CMAKE_MATCH_1 STREQUAL "libdisc_image.so.${major}")
    message(FATAL_ERROR "libdisc_image.so.${VERSION} has SONAME [${CMAKE_MATCH_1}]")
  endif()
  # Every symbol the library defines for others, whatever its namespace, is the API's: the
  # functions of disc_image.h (a constructor or destructor is there twice, once for each of its
  # two entry points) and of the C interface, and no typeinfo or vtable, as the API has no
  # virtual functions.
  execute_process(COMMAND ${NM} -D --defined-only -C ${library} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm -D cannot read ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" exported "${symbols}")
  # An address and a type, then the name, shown without its parameters and ABI tag.
  list(TRANSFORM exported REPLACE "^[0-9a-f]* *[A-Za-z] " "")
  list(TRANSFORM exported REPLACE "\\[abi:[a-z0-9]+\\]" "")
  list(TRANSFORM exported REPLACE "\\(.*$" "")
  list(REMOVE_DUPLICATES exported)
  list(SORT exported)
  set(api disc_image::Reader::Reader disc_image::Reader::disc_size disc_image::Reader::format
          disc_image::Reader::is_open disc_image::Reader::last_failure
          disc_image::Reader::open disc_image::Reader::open_file
          disc_image::Reader::operator= disc_image::Reader::read
          disc_image::Reader::~Reader disc_image::format_name disc_image::inspect
          disc_image::message disc_image::read_disc_header disc_image::to_json
          disc_image::digest disc_image::digest_size disc_image::known_good_dumps
          disc_image::find_dump disc_image::verify)
  c_interface_functions(c_functions windows_only ${C_INTERFACE_EXPORTS})
  list(REMOVE_ITEM c_functions ${windows_only})
  list(APPEND api ${c_functions})
  list(SORT api)
  expect_list("the dynamic symbols libdisc_image.so.${VERSION} defines" "${exported}" "${api}")

  # The consumer linked by pkg-config's flags alone finds the library only where it is told.
  set(run_env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${libdir})
else()
  set(run_env "")
endif()
set(program_links_library OFF)
if(shared AND NOT build_TARNQUILL_STATIC)
  set(program_links_library ON)
  # The installed program finds its library through a path relative to itself, never through
  # the environment or the folder it was built in.
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "Shared library: \\[libdisc_image\\.so\\.${major}\\]")
    message(FATAL_ERROR "the installed tarnquill does not link libdisc_image.so.${major}:\n${dynamic}")
  endif()
  string(REGEX MATCH "Library (runpath|rpath): \\[([^]]*)\\]" _ "${dynamic}")
  if(NOT CMAKE_MATCH_2 STREQUAL "$ORIGIN/../${libdir}")
    message(FATAL_ERROR "the installed tarnquill searches [${CMAKE_MATCH_2}], not $ORIGIN/../${libdir}")
  endif()
endif()

expect_report(${program} sample.iso "${sample_iso_report}" --inspect-image=${SAMPLE_DIR}/sample.iso)
execute_process(COMMAND ${program} --version RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "tarnquill ${VERSION}\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "the installed tarnquill --version: status ${status}, stdout [${out}], "
                      "stderr [${err}]")
endif()

# The installed headers must stay clean under a strict caller's warnings.
set(strict_flags "-Wall -Wextra -Wpedantic -Werror")
foreach(consumer IN ITEMS . shared_object c)
  set(consumer_build ${WORK_DIR}/consumer/${consumer})
  if(consumer STREQUAL "c")
    set(compiler -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${strict_flags}")
  else()
    set(compiler -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${strict_flags}")
  endif()
  run_step("configuring the consumer ${consumer}" ${CMAKE_COMMAND} -S ${CONSUMER_DIR}/${consumer}
           -B ${consumer_build} -G ${GENERATOR} ${compiler} "-DCMAKE_BUILD_TYPE=${CONFIG}"
           -DCMAKE_PREFIX_PATH=${prefix})
  # Found in the fresh prefix, not in some earlier installation.
  load_cache(${consumer_build} READ_WITH_PREFIX consumer_ disc_image_DIR)
  if(NOT consumer_disc_image_DIR STREQUAL "${prefix}/${libdir}/cmake/disc_image")
    message(FATAL_ERROR "the consumer found disc_image in ${consumer_disc_image_DIR}")
  endif()
  run_step("building the consumer ${consumer}" ${CMAKE_COMMAND} --build ${consumer_build})
endforeach()
set(cmake_consumer ${WORK_DIR}/consumer/./inspect_image)
expect_report(${cmake_consumer} sample.iso "${sample_iso_report}" ${SAMPLE_DIR}/sample.iso)
expect_report(${cmake_consumer} sample.ciso "${sample_ciso_report}" ${SAMPLE_DIR}/sample.ciso)
expect_report(${WORK_DIR}/consumer/c/inspect_image sample.ciso "${sample_ciso_report}"
              ${SAMPLE_DIR}/sample.ciso)

# pkg-config, from the installed file alone.
disc_image_pkg_config_flags(pc_flags ${prefix}/${libdir}/pkgconfig)
expect_pkg_config_prefix("${pc_flags}" ${prefix} ${libdir})
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(pc_consumer ${WORK_DIR}/consumer/pkg-config/inspect_image)
file(MAKE_DIRECTORY ${WORK_DIR}/consumer/pkg-config)
separate_arguments(strict_flags UNIX_COMMAND "${strict_flags}")
run_step("compiling with pkg-config's flags" ${CXX_COMPILER} -std=c++17 ${strict_flags}
         ${CONSUMER_DIR}/inspect_image.cpp ${pc_flags} -o ${pc_consumer})
expect_report("${run_env};${pc_consumer}" sample.ciso "${sample_ciso_report}" ${SAMPLE_DIR}/sample.ciso)
# A C program, linked by the C compiler, gets the C++ runtime from the same flags.
set(pc_c_consumer ${WORK_DIR}/consumer/pkg-config/inspect_image_c)
run_step("compiling C with pkg-config's flags" ${C_COMPILER} -std=c99 ${strict_flags}
         ${CONSUMER_DIR}/inspect_image.c ${pc_flags} -o ${pc_c_consumer})
expect_report("${run_env};${pc_c_consumer}" sample.ciso "${sample_ciso_report}"
              ${SAMPLE_DIR}/sample.ciso)

# A prefix moved elsewhere still works: the program's library path is relative to the program,
# and the pkg-config file finds the prefix from its own folder.
set(moved ${WORK_DIR}/moved/prefix)
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${prefix} ${moved})
if(program_links_library)
  expect_report(${moved}/bin/tarnquill sample.ciso "${sample_ciso_report}"
                --inspect-image=${SAMPLE_DIR}/sample.ciso)
endif()
disc_image_pkg_config_flags(moved_pc_flags ${moved}/${libdir}/pkgconfig)
expect_pkg_config_prefix("${moved_pc_flags}" ${moved} ${libdir})
separate_arguments(moved_pc_flags UNIX_COMMAND "${moved_pc_flags}")
set(moved_pc_consumer ${WORK_DIR}/consumer/pkg-config/inspect_image_moved)
run_step("compiling with the moved prefix's pkg-config flags" ${CXX_COMPILER} -std=c++17
         ${CONSUMER_DIR}/inspect_image.cpp ${moved_pc_flags} -o ${moved_pc_consumer})
if(shared)
  set(run_env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${moved}/${libdir})
endif()
expect_report("${run_env};${moved_pc_consumer}" sample.ciso "${sample_ciso_report}"
              ${SAMPLE_DIR}/sample.ciso)
