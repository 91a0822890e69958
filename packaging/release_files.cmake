# Run by CPack after each generator (CPACK_POST_BUILD_SCRIPTS), with CPACK_PACKAGE_FILES the
# packages that generator made: evens out what CPack leaves to the build machine, then writes
# SHA256SUMS beside the packages, in the format `sha256sum -c` reads. It lists the program, the
# npm packages, the Python wheel where the build makes one, and the packages of every generator
# this build runs (the first of them starts the list anew and packs the npm packages), so
# `sha256sum -c SHA256SUMS` in that folder checks every release file of the build.

# A Debian package as CPack makes it depends on where it was built in two ways: its control
# file's Installed-Size adds up the sizes the file system gives the package's folders, and the
# headers of its ar members carry the modes its parts had on disk, which the umask chose. So each
# package is put together once more from CPack's parts, as dpkg-deb would: the control file with
# Installed-Size counted as dpkg-gencontrol counts it, and ar members of mode 0644, owned by 0,
# stamped with the source date.
set(kArMagic "!<arch>\n")
set(kArNameSize 16)
set(kArTimeSize 12)
set(kArOwnerSize 6)
set(kArModeSize 8)
set(kArSizeSize 10)
set(kArHeaderEnd "`\n")
set(kArMemberMode 100644)
# Each member starts at an even offset; a newline pads an odd one.
set(kArPadding "\n")
set(kKibibyte 1024)

function(pad out value width)
  string(LENGTH "${value}" length)
  while(length LESS width)
    string(APPEND value " ")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Installed-Size in KiB: each file and symbolic link its size rounded up, each folder 1, the
# package's own root included.
function(installed_size out package_dir)
  set(size 1)
  file(GLOB payload LIST_DIRECTORIES true "${package_dir}/*")
  set(entries "")
  foreach(path IN LISTS payload)
    # CPack's own parts sit beside the payload, which is all in folders.
    if(IS_DIRECTORY "${path}")
      file(GLOB_RECURSE below LIST_DIRECTORIES true "${path}/*")
      list(APPEND entries "${path}" ${below})
    endif()
  endforeach()
  foreach(path IN LISTS entries)
    if(IS_SYMLINK "${path}")
      file(READ_SYMLINK "${path}" target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY "${path}")
      math(EXPR size "${size} + 1")
      continue()
    else()
      file(SIZE "${path}" bytes)
    endif()
    math(EXPR size "${size} + (${bytes} + ${kKibibyte} - 1) / ${kKibibyte}")
  endforeach()
  set(${out} ${size} PARENT_SCOPE)
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${err}")
  endif()
endfunction()

# Compresses `file` into `file`.gz as a repeated build makes it again: no name or time inside.
function(gzip_reproducibly file)
  execute_process(COMMAND gzip -9 -n -c "${file}" OUTPUT_FILE "${file}.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed (${status}) on ${file}")
  endif()
endfunction()

function(remake_deb deb package_dir work_dir)
  file(REMOVE_RECURSE "${work_dir}")
  file(MAKE_DIRECTORY "${work_dir}")
  file(READ "${package_dir}/control" control)
  installed_size(size "${package_dir}")
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control
                       "${control}")
  file(WRITE "${work_dir}/control" "${control}")
  file(COPY_FILE "${package_dir}/md5sums" "${work_dir}/md5sums")
  # A shared library's package also says what programs that link it depend on (shlibs) and asks
  # for ldconfig through its trigger; CPack's postinst and postrm, which only call ldconfig, are
  # what the trigger replaces, so they are left out.
  set(members ./control ./md5sums)
  foreach(member IN ITEMS shlibs triggers)
    if(EXISTS "${package_dir}/${member}")
      file(COPY_FILE "${package_dir}/${member}" "${work_dir}/${member}")
      list(APPEND members ./${member})
    endif()
  endforeach()
  run(tar --format=gnu --owner=root:0 --group=root:0 --mode=0644
      "--mtime=@${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}" -C "${work_dir}" -cf "${work_dir}/control.tar"
      ${members})
  gzip_reproducibly("${work_dir}/control.tar")

  file(WRITE "${work_dir}/ar-magic" "${kArMagic}")
  file(WRITE "${work_dir}/ar-padding" "${kArPadding}")
  set(pieces "${work_dir}/ar-magic")
  foreach(member IN ITEMS "${package_dir}/debian-binary" "${work_dir}/control.tar.gz"
                          "${package_dir}/data.tar.gz")
    get_filename_component(name "${member}" NAME)
    file(SIZE "${member}" member_size)
    pad(name_field "${name}" ${kArNameSize})
    pad(time_field "${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}" ${kArTimeSize})
    pad(owner_field 0 ${kArOwnerSize})
    pad(mode_field ${kArMemberMode} ${kArModeSize})
    pad(size_field ${member_size} ${kArSizeSize})
    set(header "${work_dir}/ar-header-${name}")
    file(WRITE "${header}" "${name_field}${time_field}${owner_field}${owner_field}${mode_field}"
                           "${size_field}${kArHeaderEnd}")
    list(APPEND pieces "${header}" "${member}")
    math(EXPR odd "${member_size} % 2")
    if(odd)
      list(APPEND pieces "${work_dir}/ar-padding")
    endif()
  endforeach()
  execute_process(COMMAND cat ${pieces} OUTPUT_FILE "${deb}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot write ${deb}")
  endif()
endfunction()

# An archive as CPack makes it records the builder's user and group as each file's owner. So
# each archive is made once more from the folder CPack packed, with GNU tar or Info-ZIP's zip:
# every entry in sorted order, owned by root, stamped with the source date, with no name or time
# in the gzip header and, in the zip, no Unix owners or times beyond the (UTC) entry time.
function(remake_archive archive staging work_dir)
  file(REMOVE_RECURSE "${work_dir}")
  file(MAKE_DIRECTORY "${work_dir}")
  get_filename_component(parent "${staging}" DIRECTORY)
  get_filename_component(top "${staging}" NAME)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${parent}" "${staging}/*")
  list(APPEND entries "${top}")
  list(SORT entries)
  list(JOIN entries "\n" listing)
  file(WRITE "${work_dir}/entries" "${listing}\n")
  if(archive MATCHES "\\.tar\\.gz$")
    run(tar --format=gnu --owner=root:0 --group=root:0 "--mtime=@${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}"
        --no-recursion --verbatim-files-from -C "${parent}" -T "${work_dir}/entries"
        -cf "${work_dir}/archive.tar")
    gzip_reproducibly("${work_dir}/archive.tar")
    file(RENAME "${work_dir}/archive.tar.gz" "${work_dir}/archive")
  elseif(archive MATCHES "\\.zip$")
    find_program(ZIP zip)
    if(NOT ZIP)
      message(FATAL_ERROR "zip (Info-ZIP's) is not installed: run tests/install-deps.sh")
    endif()
    list(TRANSFORM entries PREPEND "${parent}/" OUTPUT_VARIABLE paths)
    run(touch -h "--date=@${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}" ${paths})
    execute_process(COMMAND ${ZIP} -X -9 -q "${work_dir}/archive.zip" -@ WORKING_DIRECTORY "${parent}"
                    INPUT_FILE "${work_dir}/entries" RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "zip failed (${status}): ${err}")
    endif()
    file(RENAME "${work_dir}/archive.zip" "${work_dir}/archive")
  else()
    message(FATAL_ERROR "${archive}: no way to remake an archive of this kind")
  endif()
  file(RENAME "${work_dir}/archive" "${archive}")
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's parts are in its own folder, whose control file names the package.
  file(GLOB controls "${CPACK_TEMPORARY_DIRECTORY}/*/control")
  list(LENGTH controls control_count)
  list(LENGTH CPACK_PACKAGE_FILES deb_count)
  if(NOT control_count EQUAL deb_count)
    message(FATAL_ERROR "CPack made [${CPACK_PACKAGE_FILES}] from the parts [${controls}]")
  endif()
  foreach(control IN LISTS controls)
    foreach(field IN ITEMS Package Version Architecture)
      file(STRINGS "${control}" value REGEX "^${field}: ")
      string(REPLACE "${field}: " "" ${field} "${value}")
    endforeach()
    # CPack names a package as Debian does (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT).
    set(deb "${CPACK_TOPLEVEL_DIRECTORY}/${Package}_${Version}_${Architecture}.deb")
    if(NOT deb IN_LIST CPACK_PACKAGE_FILES)
      message(FATAL_ERROR "${control} is of no package CPack made: ${CPACK_PACKAGE_FILES}")
    endif()
    get_filename_component(package_dir "${control}" DIRECTORY)
    remake_deb("${deb}" "${package_dir}" "${CPACK_TOPLEVEL_DIRECTORY}/deb-parts/${Package}")
  endforeach()
else()
  # The archive is one folder, the one CPack packed.
  list(LENGTH CPACK_PACKAGE_FILES archive_count)
  if(NOT archive_count EQUAL 1)
    message(FATAL_ERROR "CPack made not one archive but [${CPACK_PACKAGE_FILES}]")
  endif()
  remake_archive("${CPACK_PACKAGE_FILES}" "${CPACK_TEMPORARY_DIRECTORY}"
                 "${CPACK_TOPLEVEL_DIRECTORY}/archive-parts")
endif()

# CPack runs this on the packages where it made them, then copies them to the release folder.
if(CPACK_OUTPUT_FILE_PREFIX)
  set(release_dir "${CPACK_OUTPUT_FILE_PREFIX}")
else()
  set(release_dir "${CPACK_PACKAGE_DIRECTORY}")
endif()
# The sums of the packages each generator made, kept until the build's first generator runs again.
get_filename_component(records_dir "${CPACK_TOPLEVEL_DIRECTORY}" DIRECTORY)
set(records_dir "${records_dir}/release-files")
list(GET CPACK_TARNQUILL_GENERATORS 0 first_generator)
if(CPACK_GENERATOR STREQUAL first_generator)
  file(REMOVE_RECURSE "${records_dir}")
endif()

# An entry is a file's name, a space and its sum, so that entries sort by name.
function(release_entry out file)
  get_filename_component(name "${file}" NAME)
  file(SHA256 "${file}" hash)
  set(${out} "${name} ${hash}" PARENT_SCOPE)
endfunction()

set(entries "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  release_entry(entry "${package}")
  list(APPEND entries "${entry}")
endforeach()

# With the Windows archive, the developer archive: the component windows_developer installed,
# stripped, into a folder of its own and packed as the archive is, straight into the release
# folder, as CPack copies only what it made.
if(CPACK_TARNQUILL_DEVELOPER_ARCHIVE AND CPACK_GENERATOR STREQUAL "ZIP")
  set(developer_parts "${CPACK_TOPLEVEL_DIRECTORY}/developer-parts")
  set(developer_dir "${developer_parts}/${CPACK_TARNQUILL_DEVELOPER_ARCHIVE}")
  file(REMOVE_RECURSE "${developer_parts}")
  run("${CPACK_TARNQUILL_CMAKE}" --install "${CPACK_TARNQUILL_BUILD_DIR}" --component windows_developer
      --prefix "${developer_dir}" --strip)
  # A folder's mode is the umask's; in an archive every folder is 0755.
  file(GLOB_RECURSE developer_folders LIST_DIRECTORIES true "${developer_dir}/*")
  foreach(folder IN ITEMS "${developer_dir}" LISTS developer_folders)
    if(IS_DIRECTORY "${folder}")
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${release_dir}")
  set(developer_archive "${release_dir}/${CPACK_TARNQUILL_DEVELOPER_ARCHIVE}.zip")
  remake_archive("${developer_archive}" "${developer_dir}" "${developer_parts}/archive")
  release_entry(entry "${developer_archive}")
  list(APPEND entries "${entry}")
endif()
file(WRITE "${records_dir}/${CPACK_GENERATOR}" "${entries}")

# With the build's first generator, the npm packages, packed straight into the release folder
# (npm/pack.cmake): tarnquill and the package of the program of this build's platform.
if(CPACK_TARNQUILL_NPM_PLATFORM AND CPACK_GENERATOR STREQUAL first_generator)
  include("${CPACK_TARNQUILL_NPM_PACK_MODULE}")
  file(MAKE_DIRECTORY "${release_dir}")
  tarnquill_npm_pack(npm_tarballs OUT_DIR "${release_dir}"
                     WORK_DIR "${CPACK_TOPLEVEL_DIRECTORY}/npm-parts"
                     VERSION "${CPACK_PACKAGE_VERSION}" AUTHOR "${CPACK_PACKAGE_VENDOR}"
                     PLATFORM "${CPACK_TARNQUILL_NPM_PLATFORM}" PROGRAM "${CPACK_TARNQUILL_PROGRAM}"
                     STRIP "${CPACK_TARNQUILL_STRIP}"
                     SOURCE_DATE_EPOCH "${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}"
                     LICENSE "${CPACK_TARNQUILL_LICENSE}" NOTICES "${CPACK_TARNQUILL_NOTICES}")
  set(npm_entries "")
  foreach(tarball IN LISTS npm_tarballs)
    release_entry(entry "${tarball}")
    list(APPEND npm_entries "${entry}")
  endforeach()
  file(WRITE "${records_dir}/npm" "${npm_entries}")
endif()

# With the build's first generator, the build's record, as Debian's .buildinfo is one: the exact
# versions of the Debian packages the release files were made from (the compilers and tools this
# build ran, the libraries it linked, and all they need), and of the source packages this
# project's scripts built codecs from, so that a rebuild can install exactly those
# (docs/verifying.md). It names nothing of the machine beyond them.
if(CPACK_GENERATOR STREQUAL first_generator)
  set(roots ${CPACK_TARNQUILL_BUILD_PACKAGES})
  foreach(tool IN LISTS CPACK_TARNQUILL_BUILD_TOOLS)
    file(REAL_PATH "${tool}" tool_path)
    execute_process(COMMAND dpkg-query -S "${tool_path}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)")
      message(FATAL_ERROR "no Debian package holds ${tool_path}, which this build ran: ${err}")
    endif()
    list(APPEND roots "${CMAKE_MATCH_1}")
  endforeach()
  execute_process(COMMAND bash "${CPACK_TARNQUILL_SOURCE_DIR}/packaging/installed_build_packages.sh"
                          ${roots}
                  RESULT_VARIABLE status OUTPUT_VARIABLE installed ERROR_VARIABLE err)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR installed STREQUAL "")
    message(FATAL_ERROR "cannot list the Debian packages this build used (${status}): ${err}")
  endif()
  string(REGEX REPLACE "\n$" "" installed "${installed}")
  string(REPLACE "\n" ",\n " installed "${installed}")
  set(record "Format: 1.0\nSource: tarnquill\nVersion: ${CPACK_PACKAGE_VERSION}\n")
  string(APPEND record "Release-System: ${CPACK_SYSTEM_NAME}\nBuild-Origin: Debian\n"
                       "Build-Architecture: ${build_arch}\n")
  set(built_from "")
  foreach(stamp IN LISTS CPACK_TARNQUILL_CODEC_STAMPS)
    if(EXISTS "${stamp}")
      file(STRINGS "${stamp}" lines REGEX "=")
      list(APPEND built_from ${lines})
    endif()
  endforeach()
  if(built_from)
    list(SORT built_from)
    list(TRANSFORM built_from REPLACE "^([^=]+)=(.+)$" "\\1 (= \\2)")
    list(JOIN built_from ",\n " built_from)
    string(APPEND record "Built-From-Source-Packages:\n ${built_from}\n")
  endif()
  string(APPEND record "Installed-Build-Depends:\n ${installed}\n")
  # The Linux wheel's library comes from the Debian 11 root: its packages, as it was made.
  if(CPACK_TARNQUILL_WHEEL_ROOT_STAMP AND EXISTS "${CPACK_TARNQUILL_WHEEL_ROOT_STAMP}")
    file(STRINGS "${CPACK_TARNQUILL_WHEEL_ROOT_STAMP}" root_packages REGEX "^[^ ]+=")
    list(TRANSFORM root_packages REPLACE "^([^=]+)=(.+)$" "\\1 (= \\2)")
    list(JOIN root_packages ",\n " root_packages)
    string(APPEND record "Python-Wheel-Build-Root: Debian 11 (bullseye)\n"
                         "Python-Wheel-Build-Root-Installed:\n ${root_packages}\n")
  endif()
  file(MAKE_DIRECTORY "${release_dir}")
  set(buildinfo "${release_dir}/tarnquill-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}.buildinfo")
  file(WRITE "${buildinfo}" "${record}")
  release_entry(entry "${buildinfo}")
  file(WRITE "${records_dir}/buildinfo" "${entry}")
endif()

# The program sits beside the packages: where CPack writes elsewhere than into the build folder
# (cpack -B), a copy of it does.
if(NOT EXISTS "${CPACK_TARNQUILL_PROGRAM}")
  message(FATAL_ERROR "${CPACK_TARNQUILL_PROGRAM}, a release file, is missing")
endif()
get_filename_component(program_name "${CPACK_TARNQUILL_PROGRAM}" NAME)
file(MAKE_DIRECTORY "${release_dir}")
file(REAL_PATH "${release_dir}" release_path)
get_filename_component(program_dir "${CPACK_TARNQUILL_PROGRAM}" DIRECTORY)
file(REAL_PATH "${program_dir}" program_path)
if(NOT program_path STREQUAL release_path)
  file(COPY_FILE "${CPACK_TARNQUILL_PROGRAM}" "${release_dir}/${program_name}")
endif()

release_entry(entries "${CPACK_TARNQUILL_PROGRAM}")

# The Python wheel and source distribution, which the build makes beside the program, are
# release files as the program is.
foreach(python_file IN ITEMS "${CPACK_TARNQUILL_WHEEL}" "${CPACK_TARNQUILL_SDIST}")
  if(python_file STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS "${python_file}")
    message(FATAL_ERROR "${python_file}, a release file, is missing")
  endif()
  get_filename_component(python_name "${python_file}" NAME)
  get_filename_component(python_dir "${python_file}" DIRECTORY)
  file(REAL_PATH "${python_dir}" python_path)
  if(NOT python_path STREQUAL release_path)
    file(COPY_FILE "${python_file}" "${release_dir}/${python_name}")
  endif()
  release_entry(entry "${python_file}")
  list(APPEND entries "${entry}")
endforeach()
foreach(generator IN LISTS CPACK_TARNQUILL_GENERATORS ITEMS npm buildinfo)
  if(EXISTS "${records_dir}/${generator}")
    file(READ "${records_dir}/${generator}" generator_entries)
    list(APPEND entries ${generator_entries})
  endif()
endforeach()
list(SORT entries)
set(sums "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^(.*) ([0-9a-f]+)$" "\\2  \\1\n" line "${entry}")
  string(APPEND sums "${line}")
endforeach()
file(WRITE "${release_dir}/SHA256SUMS" "${sums}")
