# Makes the three Debian packages with the build's CPack configuration, checks their names,
# exact contents and dependencies, runs lintian on them, and uses them unpacked as a Debian user
# and a program would: runs the packaged tarnquill, and builds consumers against the packaged
# libraries with CMake and with pkg-config, shared and static. Run with cmake -P and: BUILD_DIR,
# WORK_DIR, CPACK_COMMAND, VERSION, CONFIG, MULTIARCH, CONSUMER_DIR, GENERATOR, CXX_COMPILER, READELF, SAMPLE_DIR, DOCS_DIR, SOURCE_DIR, LINK_MAPS (the link maps of the
# packages' program and shared library), AR; for another architecture's packages, ARCH (their
# Debian architecture) and EMULATOR (what runs their programs here).
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})

# On a machine without file and dpkg-dev (one set up for building alone), the package step stops
# before it makes anything and names both, with what to install: here the path holds only the
# other tools the release files are made with.
set(tools_dir ${WORK_DIR}/only-some-tools)
file(MAKE_DIRECTORY ${tools_dir})
foreach(tool IN ITEMS tar gzip dpkg-query)
  find_program(tool_path ${tool} NO_CACHE REQUIRED)
  file(CREATE_LINK ${tool_path} ${tools_dir}/${tool} SYMBOLIC)
  unset(tool_path)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${tools_dir} ${CPACK_COMMAND} -G DEB
                        --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/without-tools
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(expected_message "cannot make the release files: they are made with file (Debian's file), dpkg-shlibdeps (Debian's dpkg-dev), which this machine lacks: install them (as root: apt install file dpkg-dev), or everything the release files need (as root: bash tests/install-deps.sh --package)")
# CMake breaks a message's lines where it likes.
string(REGEX REPLACE "[ \n]+" " " flat_out "${out}")
file(GLOB made ${WORK_DIR}/without-tools/*.deb)
if(status EQUAL 0 OR made)
  message(FATAL_ERROR "cpack without file and dpkg-dev: status ${status}, made [${made}]:\n${out}")
endif()
string(FIND "${flat_out}" "(message): ${expected_message} Call Stack" found)
if(found EQUAL -1)
  message(FATAL_ERROR "cpack without file and dpkg-dev says:\n${out}\nnot: ${expected_message}")
endif()

run_step("cpack -G DEB" ${CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
         -B ${WORK_DIR})
if(ARCH)
  set(arch ${ARCH})
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# Prefixes a program that expect_report runs.
set(run_here "")
if(EMULATOR)
  set(run_here "${EMULATOR};")
endif()
set(tool_deb ${WORK_DIR}/tarnquill_${VERSION}_${arch}.deb)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(runtime_package libdisc-image${major})
set(runtime_deb ${WORK_DIR}/${runtime_package}_${VERSION}_${arch}.deb)
set(dev_deb ${WORK_DIR}/libdisc-image-dev_${VERSION}_${arch}.deb)
file(GLOB debs RELATIVE ${WORK_DIR} ${WORK_DIR}/*.deb)
list(SORT debs)
set(expected_debs ${runtime_package}_${VERSION}_${arch}.deb libdisc-image-dev_${VERSION}_${arch}.deb
                  tarnquill_${VERSION}_${arch}.deb)
list(SORT expected_debs)
expect_list("packages made" "${debs}" "${expected_debs}")
string(TOLOWER "${CONFIG}" config_suffix)
if(config_suffix STREQUAL "")
  set(config_suffix noconfig)
endif()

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
  /usr/share/man/man1/tarnquill.1.gz
  /usr/share/tarnquill/report.schema.json)
set(libdir /usr/lib/${MULTIARCH})
expect_contents(${runtime_deb}
  ${libdir}/libdisc_image.so.${major}
  ${libdir}/libdisc_image.so.${VERSION}
  /usr/share/doc/${runtime_package}/changelog.Debian.gz
  /usr/share/doc/${runtime_package}/changelog.gz
  /usr/share/doc/${runtime_package}/copyright)
expect_contents(${dev_deb}
  /usr/include/disc_image/disc_image.h
  /usr/include/disc_image/disc_image_c.h
  /usr/include/disc_image/disc_image_errors.h
  /usr/include/disc_image/disc_image_export.h
  ${libdir}/cmake/disc_image/disc_image-config-version.cmake
  ${libdir}/cmake/disc_image/disc_image-config.cmake
  ${libdir}/cmake/disc_image/disc_image-targets-${config_suffix}.cmake
  ${libdir}/cmake/disc_image/disc_image-targets.cmake
  ${libdir}/libdisc_image.a
  ${libdir}/libdisc_image.so
  ${libdir}/pkgconfig/disc_image.pc
  /usr/share/doc/libdisc-image-dev/changelog.Debian.gz
  /usr/share/doc/libdisc-image-dev/changelog.gz
  /usr/share/doc/libdisc-image-dev/copyright)

# What each package declares: the shared library's package tells programs that link it to
# depend on any 2.x from this one on and asks for ldconfig by trigger; the development package
# depends on exactly this runtime package; every ELF file's libraries are depended on.
function(expect_control_file deb member expected)
  execute_process(COMMAND dpkg-deb --info ${deb} ${member} OUTPUT_VARIABLE content
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT content STREQUAL "${expected}")
    message(FATAL_ERROR "${deb}'s ${member} (${status}): [${content}], expected [${expected}]")
  endif()
endfunction()
expect_control_file(${runtime_deb} shlibs
                    "libdisc_image ${major} ${runtime_package} (>= ${VERSION})\n")
expect_control_file(${runtime_deb} triggers "activate-noawait ldconfig\n")
function(expect_depends deb pattern)
  execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT depends MATCHES "${pattern}")
    message(FATAL_ERROR "${deb} depends on [${depends}], which does not match [${pattern}]")
  endif()
endfunction()
string(REPLACE "." "\\." version_pattern "${VERSION}")
expect_depends(${dev_deb} "(^|, )${runtime_package} \\(= ${version_pattern}\\)(,|$)")
expect_depends(${runtime_deb} "(^|, )libc6 \\(>= [^)]+\\)(,|$)")
expect_depends(${runtime_deb} "(^|, )libzstd1 \\(>= [^)]+\\)(,|$)")

# Debian's policy on convenience copies: no binary in the packages holds code of another
# package's library. The program and the shared library took no archive member from outside the
# build (only the C runtime's start files, as every program does), and the static library is
# made of this project's own objects alone (below); so no package declares Built-Using.
foreach(map IN LISTS LINK_MAPS)
  file(STRINGS ${map} members REGEX "^/[^( ]+\\(")
  list(TRANSFORM members REPLACE "\\(.*" "")
  list(REMOVE_DUPLICATES members)
  foreach(member IN LISTS members)
    cmake_path(IS_PREFIX BUILD_DIR "${member}" NORMALIZE ours)
    # GCC's own runtime, under its runtime library exception, is the compiler's part as the
    # start files are: on arm64 every program takes the outline atomics from libgcc.a.
    if(member MATCHES "^/usr/lib/gcc(-cross)?/[^/]+/[0-9]+/libgcc\\.a$")
      continue()
    endif()
    if(NOT ours)
      message(FATAL_ERROR "${map}: the packaged binary holds code of ${member}")
    endif()
  endforeach()
endforeach()
foreach(deb IN ITEMS ${tool_deb} ${runtime_deb} ${dev_deb})
  execute_process(COMMAND dpkg-deb --field ${deb} Built-Using OUTPUT_VARIABLE built_using
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT built_using STREQUAL "")
    message(FATAL_ERROR "${deb} declares Built-Using: ${built_using}")
  endif()
endforeach()
# Debian's own judgement, with no overrides: no error and no warning.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed: run tests/install-deps.sh")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${tool_deb} ${runtime_deb} ${dev_deb}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian (${status}):\n${out}${err}")
endif()

# Unpacked side by side, as dpkg would install them.
set(root ${WORK_DIR}/root)
foreach(deb IN ITEMS ${tool_deb} ${runtime_deb} ${dev_deb})
  run_step("unpacking ${deb}" dpkg-deb --extract ${deb} ${root})
endforeach()
expect_report("${run_here}${root}/usr/bin/tarnquill" sample.iso "${sample_iso_report}"
              --inspect-image=${SAMPLE_DIR}/sample.iso)
# The static library is made of this project's own objects alone.
execute_process(COMMAND ${AR} t ${root}/usr/lib/${MULTIARCH}/libdisc_image.a
                OUTPUT_VARIABLE objects RESULT_VARIABLE status)
string(REPLACE "\n" ";" objects "${objects}")
list(FILTER objects EXCLUDE REGEX "^$")
if(NOT status EQUAL 0 OR NOT objects)
  message(FATAL_ERROR "${AR} cannot list the packaged libdisc_image.a (${status})")
endif()
foreach(object IN LISTS objects)
  string(REGEX REPLACE "\\.o$" "" source "${object}")
  file(GLOB own ${SOURCE_DIR}/src/disc_image/*/${source})
  if(NOT own)
    message(FATAL_ERROR "the packaged libdisc_image.a holds ${object}, "
                        "which is of no source in src/disc_image")
  endif()
endforeach()

# The program links Debian's shared libraries, and depends on the package of each, as their
# shlibs say (some with no version).
execute_process(COMMAND ${READELF} -d ${root}/usr/bin/tarnquill OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
list(TRANSFORM needed REPLACE "Shared library: \\[(.+)\\]" "\\1")
if(NOT needed)
  message(FATAL_ERROR "the packaged tarnquill links no shared library")
endif()
execute_process(COMMAND dpkg-deb --field ${tool_deb} Depends OUTPUT_VARIABLE tool_depends
                OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(library IN LISTS needed)
  set(package "")
  foreach(dir IN ITEMS /lib/${MULTIARCH} /usr/lib/${MULTIARCH})
    execute_process(COMMAND dpkg-query -S ${dir}/${library} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND owner MATCHES "^([^:,]+)")
      set(package "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  if(package STREQUAL "")
    message(FATAL_ERROR "the packaged tarnquill links ${library}, of no installed package")
  endif()
  string(REPLACE "+" "\\+" package_pattern "${package}")
  if(NOT tool_depends MATCHES "(^|, )${package_pattern}( \\([^)]+\\))?(,|$)")
    message(FATAL_ERROR "the packaged tarnquill links ${library} of ${package}, but depends on "
                        "[${tool_depends}]")
  endif()
endforeach()

expect_compressed_copy(${root}/usr/share/man/man1/tarnquill.1.gz ${DOCS_DIR}/tarnquill.1)
expect_same_file(${root}/usr/share/tarnquill/report.schema.json ${DOCS_DIR}/report.schema.json)
# Where Debian keeps them: the upstream changelog as changelog.gz, the packages' own beside it.
foreach(package IN ITEMS tarnquill ${runtime_package} libdisc-image-dev)
  set(doc ${root}/usr/share/doc/${package})
  expect_compressed_copy(${doc}/changelog.gz ${SOURCE_DIR}/CHANGELOG.md)
  expect_compressed_copy(${doc}/changelog.Debian.gz ${SOURCE_DIR}/packaging/debian/changelog)
endforeach()

# Whether a program needs libdisc_image.so.<major> at run time.
function(expect_needs_library program needs)
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic)
  if(dynamic MATCHES "Shared library: \\[libdisc_image\\.so\\.${major}\\]")
    set(found ON)
  else()
    set(found OFF)
  endif()
  if(NOT found STREQUAL needs)
    message(FATAL_ERROR "${program} needs libdisc_image.so.${major}: ${found}, expected ${needs}")
  endif()
endfunction()

set(consumer_build ${WORK_DIR}/consumer)
run_step("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
         -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
         -DCMAKE_PREFIX_PATH=${root}/usr)
load_cache(${consumer_build} READ_WITH_PREFIX consumer_ disc_image_DIR)
if(NOT consumer_disc_image_DIR STREQUAL "${root}${libdir}/cmake/disc_image")
  message(FATAL_ERROR "the consumer found disc_image in ${consumer_disc_image_DIR}")
endif()
run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build})
# The CMake package names the shared library, which the consumer finds through the RPATH that
# CMake gives a program in its build tree.
expect_needs_library(${consumer_build}/inspect_image ON)
expect_report("${run_here}${consumer_build}/inspect_image" sample.ciso "${sample_ciso_report}"
              ${SAMPLE_DIR}/sample.ciso)

# pkg-config finds the unpacked prefix from where its file is, as for any moved prefix: plain
# flags link the shared library, and --static flags name the codecs that the static library
# needs.
disc_image_pkg_config(pc_flags ${root}${libdir}/pkgconfig --cflags --libs)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run_step("compiling with pkg-config's flags" ${CXX_COMPILER} -std=c++17
         ${CONSUMER_DIR}/inspect_image.cpp ${pc_flags} -o ${WORK_DIR}/inspect_image_pc)
expect_needs_library(${WORK_DIR}/inspect_image_pc ON)
expect_report("${CMAKE_COMMAND};-E;env;LD_LIBRARY_PATH=${root}${libdir};${run_here}${WORK_DIR}/inspect_image_pc"
              sample.iso "${sample_iso_report}" ${SAMPLE_DIR}/sample.iso)
disc_image_pkg_config(pc_static_flags ${root}${libdir}/pkgconfig --static --cflags --libs)
separate_arguments(pc_static_flags UNIX_COMMAND "${pc_static_flags}")
# Both libraries stand in one folder, so --static's -ldisc_image still takes the shared one, as the
# README says; the archive, named in its place as the README names it, links statically.
run_step("compiling with pkg-config's --static flags as they are" ${CXX_COMPILER} -std=c++17
         ${CONSUMER_DIR}/inspect_image.cpp ${pc_static_flags}
         -o ${WORK_DIR}/inspect_image_static_flags)
expect_needs_library(${WORK_DIR}/inspect_image_static_flags ON)
list(TRANSFORM pc_static_flags REPLACE "^-ldisc_image$" "-l:libdisc_image.a")
run_step("compiling with pkg-config's --static flags and the archive" ${CXX_COMPILER} -std=c++17
         ${CONSUMER_DIR}/inspect_image.cpp ${pc_static_flags} -o ${WORK_DIR}/inspect_image_static)
expect_needs_library(${WORK_DIR}/inspect_image_static OFF)
expect_report("${run_here}${WORK_DIR}/inspect_image_static" sample.iso "${sample_iso_report}"
              ${SAMPLE_DIR}/sample.iso)
