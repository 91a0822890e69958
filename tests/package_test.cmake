# Makes the release archive with the build's CPack configuration and checks that it holds the
# program, the user's documents and the notices of what the program was linked from, and nothing
# else, and that the archived program runs. Run with cmake -P and: BUILD_DIR, WORK_DIR,
# CPACK_COMMAND, ARCHIVE_GENERATOR, ARCHIVE_EXTENSION, PROGRAM, SAMPLE_DIR, DOCS_DIR,
# MANUAL_PAGE (whether the archive carries the manual page), RUN_PROGRAM (false when the program
# cannot run on this machine), EMULATOR (may be empty), LIBRARIES (the shared library files the
# program links, below the archive's folder; may be empty), LINK_MAPS (the link maps of the
# archived binaries), LICENCE_PREFIXES (prefixes of libraries this project built, with their
# licences; may be empty) and, on Windows, DEVELOPER_ARCHIVE (the name of the DLL's developer
# archive, made beside the program's archive) with DEVELOPER_LINK_MAPS (the DLL's link map),
# SOURCE_DIR and C_COMPILER, which builds the README's C example against it.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/expect_notices.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK_COMMAND} -G ${ARCHIVE_GENERATOR} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${out}")
endif()

# The program's archive, beside the other release files (the Python source distribution is a
# .tar.gz too).
file(GLOB archives ${WORK_DIR}/tarnquill-*${ARCHIVE_EXTENSION})
if(DEVELOPER_ARCHIVE)
  list(REMOVE_ITEM archives ${WORK_DIR}/${DEVELOPER_ARCHIVE}.zip)
endif()
list(LENGTH archives archive_count)
if(NOT archive_count EQUAL 1)
  message(FATAL_ERROR "cpack made not one *${ARCHIVE_EXTENSION} but [${archives}]:\n${out}")
endif()
set(archive ${archives})
get_filename_component(ARCHIVE_NAME ${archive} NAME)
# Everything sits in one folder named after the archive.
string(REPLACE "${ARCHIVE_EXTENSION}" "" TOP_DIR ${ARCHIVE_NAME})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${WORK_DIR}/unpacked
                RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE_NAME}:\n${out}")
endif()
file(GLOB_RECURSE packed_files RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
list(SORT packed_files)
set(schema ${TOP_DIR}/share/tarnquill/report.schema.json)
set(manual_page ${TOP_DIR}/share/man/man1/tarnquill.1.gz)
set(expected_files ${TOP_DIR}/CHANGELOG.md ${TOP_DIR}/LICENSE ${TOP_DIR}/NOTICES.txt
                   ${TOP_DIR}/README.md ${TOP_DIR}/bin/${PROGRAM})
foreach(library IN LISTS LIBRARIES)
  list(APPEND expected_files ${TOP_DIR}/${library})
endforeach()
if(MANUAL_PAGE)
  list(APPEND expected_files ${manual_page})
endif()
list(APPEND expected_files ${schema})
list(SORT expected_files)
expect_list("${ARCHIVE_NAME} holds" "${packed_files}" "${expected_files}")
set(unpacked ${WORK_DIR}/unpacked)
expect_same_file(${unpacked}/${schema} ${DOCS_DIR}/report.schema.json)
if(MANUAL_PAGE)
  expect_compressed_copy(${unpacked}/${manual_page} ${DOCS_DIR}/tarnquill.1)
endif()
expect_notices(${unpacked}/${TOP_DIR}/NOTICES.txt ${BUILD_DIR} "${LICENCE_PREFIXES}" ${LINK_MAPS})

# Beside the archive, the build's record: listed in SHA256SUMS, it names the installed version of
# each Debian package it lists, and lists the package that holds the compiler.
string(REGEX REPLACE "^tarnquill-(.*)\\${ARCHIVE_EXTENSION}$" "tarnquill-\\1.buildinfo" buildinfo_name
       "${ARCHIVE_NAME}")
set(buildinfo ${WORK_DIR}/${buildinfo_name})
file(STRINGS ${WORK_DIR}/SHA256SUMS sums)
file(SHA256 ${buildinfo} buildinfo_sum)
if(NOT "${buildinfo_sum}  ${buildinfo_name}" IN_LIST sums)
  message(FATAL_ERROR "SHA256SUMS lists no ${buildinfo_name} with its sum: [${sums}]")
endif()
file(READ ${buildinfo} record)
# The Debian 11 root's packages, after them, are the root's, not this machine's.
string(REGEX REPLACE "\nPython-Wheel-Build-Root.*$" "" record "${record}")
string(REGEX REPLACE "^.*\nInstalled-Build-Depends:\n" "" record "${record}")
string(REGEX MATCHALL " [^ \n]+ \\(= [^)]+\\)" recorded "${record}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-query -W "-f=\${db:Status-Abbrev} \${Package} \${Architecture} \${Version}\n"
                OUTPUT_VARIABLE installed_list)
string(REGEX MATCHALL "ii  [^ ]+ (${arch}|all) [^\n]+" installed "${installed_list}")
list(TRANSFORM installed REPLACE "^ii  ([^ ]+) [^ ]+ (.+)$" " \\1 (= \\2)")
set(installed_names "")
foreach(entry IN LISTS recorded)
  if(NOT entry IN_LIST installed)
    message(FATAL_ERROR "${buildinfo_name} records [${entry}], which is not what is installed")
  endif()
  string(REGEX REPLACE "^ ([^ ]+) .*$" "\\1" name "${entry}")
  list(APPEND installed_names ${name})
endforeach()
file(REAL_PATH ${C_COMPILER} compiler)
execute_process(COMMAND dpkg-query -S ${compiler} OUTPUT_VARIABLE owner)
string(REGEX MATCH "^[^:, ]+" compiler_package "${owner}")
if(NOT compiler_package OR NOT compiler_package IN_LIST installed_names)
  message(FATAL_ERROR "${buildinfo_name} does not list ${compiler_package}, which holds ${compiler}")
endif()

if(RUN_PROGRAM)
  set(report "${sample_iso_report}")
  execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/unpacked/${TOP_DIR}/bin/${PROGRAM}
                          --inspect-image=${SAMPLE_DIR}/sample.iso
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(EMULATOR)
    # An emulator may talk on stderr, and a Windows console ends its lines with CR LF.
    string(REPLACE "\r\n" "\n" out "${out}")
    set(err "")
  endif()
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${report}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "the archived ${PROGRAM}: status ${status}\n"
                        "stdout: [${out}]\nexpected: [${report}\n]\nstderr: [${err}]")
  endif()
endif()

# The developer archive: the DLL, its import library, its .def file, the C header with the list
# of errors it includes, and the README, in one folder named after the archive.
if(DEVELOPER_ARCHIVE)
  set(developer_zip ${WORK_DIR}/${DEVELOPER_ARCHIVE}.zip)
  if(NOT EXISTS ${developer_zip})
    message(FATAL_ERROR "cpack made no ${DEVELOPER_ARCHIVE}.zip:\n${out}")
  endif()
  set(developer_unpacked ${WORK_DIR}/developer)
  file(MAKE_DIRECTORY ${developer_unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${developer_zip}
                  WORKING_DIRECTORY ${developer_unpacked} RESULT_VARIABLE status ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${DEVELOPER_ARCHIVE}.zip:\n${out}")
  endif()
  file(GLOB_RECURSE packed_files RELATIVE ${developer_unpacked} ${developer_unpacked}/*)
  list(SORT packed_files)
  set(top ${DEVELOPER_ARCHIVE})
  expect_list("${DEVELOPER_ARCHIVE}.zip holds" "${packed_files}"
              "${top}/LICENSE;${top}/NOTICES.txt;${top}/README.txt;${top}/bin/disc_image.dll;${top}/include/disc_image/disc_image_c.h;${top}/include/disc_image/disc_image_errors.h;${top}/lib/disc_image.def;${top}/lib/libdisc_image.dll.a")
  set(developer ${developer_unpacked}/${top})
  expect_same_file(${developer}/LICENSE ${SOURCE_DIR}/LICENSE)
  expect_notices(${developer}/NOTICES.txt ${BUILD_DIR} "${LICENCE_PREFIXES}" ${DEVELOPER_LINK_MAPS})
  foreach(header IN ITEMS disc_image_c.h disc_image_errors.h)
    expect_same_file(${developer}/include/disc_image/${header}
                     ${SOURCE_DIR}/include/disc_image/${header})
  endforeach()
  expect_same_file(${developer}/lib/disc_image.def ${SOURCE_DIR}/src/disc_image/c_interface/disc_image.def)

  # The README's C example, built from the archive alone with the command its README.txt gives
  # (the MinGW-w64 compiler of this build in place of the one it names, the example in place of
  # app.c), in the unpacked folder, then run with the DLL beside it.
  file(STRINGS ${developer}/README.txt build_lines REGEX "^  x86_64-w64-mingw32-gcc ")
  list(LENGTH build_lines build_line_count)
  if(NOT build_line_count EQUAL 1)
    message(FATAL_ERROR "${DEVELOPER_ARCHIVE}/README.txt gives not one MinGW-w64 command but "
                        "[${build_lines}]")
  endif()
  separate_arguments(build_command UNIX_COMMAND "${build_lines}")
  list(POP_FRONT build_command)
  list(TRANSFORM build_command REPLACE "^app\\.c$" "${SOURCE_DIR}/tests/consumer/inspect_image.c")
  execute_process(COMMAND ${C_COMPILER} ${build_command} WORKING_DIRECTORY ${developer}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the command of ${DEVELOPER_ARCHIVE}/README.txt, [${build_lines}], "
                        "fails on the README's C example (${status}):\n${out}")
  endif()
  set(example ${developer}/app.exe)
  file(COPY_FILE ${developer}/bin/disc_image.dll ${developer}/disc_image.dll)
  if(RUN_PROGRAM)
    execute_process(COMMAND ${EMULATOR} ${example} ${SAMPLE_DIR}/sample.iso
                    RESULT_VARIABLE status OUTPUT_VARIABLE out)
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL "${sample_iso_report}\n")
      message(FATAL_ERROR "the C example against ${DEVELOPER_ARCHIVE}: status ${status}\n"
                          "stdout: [${out}]\nexpected: [${sample_iso_report}\n]")
    endif()
  endif()
endif()
