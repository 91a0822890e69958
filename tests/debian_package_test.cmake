# Makes the two Debian packages with the build's CPack configuration, checks their names and
# exact contents, runs lintian on them, and uses them unpacked as a Debian user and a program
# would: runs the packaged tarnquill, and builds consumers against the packaged library with
# CMake and with pkg-config. Run with cmake -P and: BUILD_DIR, WORK_DIR, CPACK_COMMAND, VERSION,
# MULTIARCH, CONSUMER_DIR, GENERATOR, CXX_COMPILER, SAMPLE_DIR, DOCS_DIR, SOURCE_DIR.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_step("cpack -G DEB" ${CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
         -B ${WORK_DIR})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(tool_deb ${WORK_DIR}/tarnquill_${VERSION}_${arch}.deb)
set(dev_deb ${WORK_DIR}/libdisc-image-dev_${VERSION}_${arch}.deb)
file(GLOB debs RELATIVE ${WORK_DIR} ${WORK_DIR}/*.deb)
list(SORT debs)
expect_list("packages made" "${debs}"
            "libdisc-image-dev_${VERSION}_${arch}.deb;tarnquill_${VERSION}_${arch}.deb")

# Files and links, without the folders that hold them.
function(expect_contents deb)
  execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot list ${deb}")
  endif()
  string(REGEX MATCHALL "(^|\n)[-l][^\n]* \\./[^\n ]+" entries "${listing}")
  list(TRANSFORM entries REPLACE ".* \\./" "/")
  list(SORT entries)
  set(expected ${ARGN})
  list(SORT expected)
  expect_list("${deb} holds" "${entries}" "${expected}")
endfunction()
expect_contents(${tool_deb}
  /usr/bin/tarnquill
  /usr/share/doc/tarnquill/changelog.Debian.gz
  /usr/share/doc/tarnquill/changelog.gz
  /usr/share/doc/tarnquill/copyright
  /usr/share/lintian/overrides/tarnquill
  /usr/share/man/man1/tarnquill.1.gz
  /usr/share/tarnquill/report.schema.json)
set(libdir /usr/lib/${MULTIARCH})
expect_contents(${dev_deb}
  /usr/include/disc_image/disc_image.h
  /usr/include/disc_image/disc_image_c.h
  /usr/include/disc_image/disc_image_export.h
  ${libdir}/cmake/disc_image/disc_image-config-version.cmake
  ${libdir}/cmake/disc_image/disc_image-config.cmake
  ${libdir}/cmake/disc_image/disc_image-targets-release.cmake
  ${libdir}/cmake/disc_image/disc_image-targets.cmake
  ${libdir}/libdisc_image.a
  ${libdir}/pkgconfig/disc_image.pc
  /usr/share/doc/libdisc-image-dev/changelog.Debian.gz
  /usr/share/doc/libdisc-image-dev/changelog.gz
  /usr/share/doc/libdisc-image-dev/copyright)

# Debian's own judgement: no error and no warning. Overrides in the package carry their reasons.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed: run tests/install-deps.sh")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${tool_deb} ${dev_deb}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian (${status}):\n${out}${err}")
endif()

# Unpacked side by side, as dpkg would install them.
set(root ${WORK_DIR}/root)
foreach(deb IN ITEMS ${tool_deb} ${dev_deb})
  run_step("unpacking ${deb}" dpkg-deb --extract ${deb} ${root})
endforeach()
expect_report(${root}/usr/bin/tarnquill sample.iso "${sample_iso_report}"
              --inspect-image=${SAMPLE_DIR}/sample.iso)
expect_compressed_copy(${root}/usr/share/man/man1/tarnquill.1.gz ${DOCS_DIR}/tarnquill.1)
expect_same_file(${root}/usr/share/tarnquill/report.schema.json ${DOCS_DIR}/report.schema.json)
# Where Debian keeps them: the upstream changelog as changelog.gz, the packages' own beside it.
foreach(package IN ITEMS tarnquill libdisc-image-dev)
  set(doc ${root}/usr/share/doc/${package})
  expect_compressed_copy(${doc}/changelog.gz ${SOURCE_DIR}/CHANGELOG.md)
  expect_compressed_copy(${doc}/changelog.Debian.gz ${SOURCE_DIR}/packaging/debian/changelog)
endforeach()

set(consumer_build ${WORK_DIR}/consumer)
run_step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
         -DCMAKE_PREFIX_PATH=${root}/usr)
load_cache(${consumer_build} READ_WITH_PREFIX consumer_ disc_image_DIR)
if(NOT consumer_disc_image_DIR STREQUAL "${root}${libdir}/cmake/disc_image")
  message(FATAL_ERROR "the consumer found disc_image in ${consumer_disc_image_DIR}")
endif()
run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build})
expect_report(${consumer_build}/inspect_image sample.ciso "${sample_ciso_report}"
              ${SAMPLE_DIR}/sample.ciso)

# The packaged pkg-config file names /usr; unpacked elsewhere, its prefix is moved there.
disc_image_pkg_config_flags(pc_flags ${root}${libdir}/pkgconfig --define-variable=prefix=${root}/usr)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run_step("compiling with pkg-config's flags" ${CXX_COMPILER} -std=c++17
         ${CONSUMER_DIR}/inspect_image.cpp ${pc_flags} -o ${WORK_DIR}/inspect_image_pc)
expect_report(${WORK_DIR}/inspect_image_pc sample.iso "${sample_iso_report}"
              ${SAMPLE_DIR}/sample.iso)
