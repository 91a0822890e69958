# Installs disc_image and tarnquill into a fresh prefix, checks what landed there, and builds and
# runs programs outside this project against the installed library every way a caller can take
# it: CMake's find_package (an executable, and a shared object holding the library) and a plain
# compiler command with pkg-config's flags.
# Run with cmake -P and: LIBRARY (static: install BUILD_DIR as it is; shared: first build
# SOURCE_DIR anew with BUILD_SHARED_LIBS on), BUILD_DIR or SOURCE_DIR, CONFIG, WORK_DIR,
# CONSUMER_DIR, GENERATOR, CXX_COMPILER, SAMPLE_DIR, DOCS_DIR; for shared also NM and READELF.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
if(LIBRARY STREQUAL "shared")
  set(BUILD_DIR ${WORK_DIR}/build)
  run_step("configuring the shared build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
           -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_BUILD_TYPE=${CONFIG}"
           -DBUILD_SHARED_LIBS=ON -DTARNQUILL_STATIC=OFF -DBUILD_TESTING=OFF)
  run_step("building the shared build" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_INSTALL_LIBDIR)
set(libdir ${build_CMAKE_INSTALL_LIBDIR})

run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
string(TOLOWER "${CONFIG}" config_suffix)
if(config_suffix STREQUAL "")
  set(config_suffix noconfig)
endif()
if(LIBRARY STREQUAL "shared")
  set(library_files ${libdir}/libdisc_image.so ${libdir}/libdisc_image.so.1
                    ${libdir}/libdisc_image.so.1.0.0)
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

if(LIBRARY STREQUAL "shared")
  # The major version names the ABI, and only the documented interface leaves the library.
  execute_process(COMMAND ${READELF} -d ${prefix}/${libdir}/libdisc_image.so.1.0.0
                  OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "Library soname: \\[([^]]*)\\]" _ "${dynamic}")
  if(NOT CMAKE_MATCH_1 STREQUAL "libdisc_image.so.1")
    message(FATAL_ERROR "libdisc_image.so.1.0.0 has SONAME [${CMAKE_MATCH_1}]")
  endif()
  execute_process(COMMAND ${NM} -D --defined-only -C ${prefix}/${libdir}/libdisc_image.so.1.0.0
                  OUTPUT_VARIABLE symbols)
  string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] disc_image::[^(\n]*" exported "${symbols}")
  list(TRANSFORM exported REPLACE "^[0-9a-f]+ [A-Za-z] |\\[abi:[a-z0-9]+\\]$" "")
  list(SORT exported)
  expect_list("exported symbols of disc_image"  "${exported}"
              "disc_image::Reader::open;disc_image::Reader::read;disc_image::format_name;disc_image::inspect;disc_image::to_json")
  set(run_env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${libdir})
else()
  set(run_env "")
endif()

expect_report("${run_env};${prefix}/bin/tarnquill" sample.iso "${sample_iso_report}"
              --inspect-image=${SAMPLE_DIR}/sample.iso)

# The installed headers must stay clean under a strict caller's warnings.
set(strict_flags "-Wall -Wextra -Wpedantic -Werror")
foreach(consumer IN ITEMS . shared_object)
  set(consumer_build ${WORK_DIR}/consumer/${consumer})
  run_step("configuring the consumer ${consumer}" ${CMAKE_COMMAND} -S ${CONSUMER_DIR}/${consumer}
           -B ${consumer_build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
           "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_CXX_FLAGS=${strict_flags}"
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

# pkg-config, from the installed file alone.
disc_image_pkg_config_flags(pc_flags ${prefix}/${libdir}/pkgconfig)
if(NOT pc_flags MATCHES "-I${prefix}/include" OR NOT pc_flags MATCHES "-L${prefix}/${libdir}")
  message(FATAL_ERROR "pkg-config points elsewhere than ${prefix}: ${pc_flags}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(pc_consumer ${WORK_DIR}/consumer/pkg-config/inspect_image)
file(MAKE_DIRECTORY ${WORK_DIR}/consumer/pkg-config)
separate_arguments(strict_flags UNIX_COMMAND "${strict_flags}")
run_step("compiling with pkg-config's flags" ${CXX_COMPILER} -std=c++17 ${strict_flags}
         ${CONSUMER_DIR}/inspect_image.cpp ${pc_flags} -o ${pc_consumer})
expect_report("${run_env};${pc_consumer}" sample.ciso "${sample_ciso_report}" ${SAMPLE_DIR}/sample.ciso)
