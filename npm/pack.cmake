# tarnquill_npm_pack(<out_var> OUT_DIR <dir> WORK_DIR <dir> VERSION <version> AUTHOR <author>
#                    PLATFORM <linux-x64|linux-arm64|win32-x64> PROGRAM <program> [STRIP <strip>]
#                    SOURCE_DATE_EPOCH <seconds> LICENSE <file> [NOTICES <file>])
# Packs the npm packages into OUT_DIR, and sets <out_var> to their tarballs, named as npm pack
# names them: tarnquill-<version>.tgz (the JavaScript, with LICENSE) and
# tarnquill-<platform>-<version>.tgz, the package @tarnquill/<platform>, which holds PROGRAM,
# stripped, as bin/tarnquill (bin/tarnquill.exe on Windows), with LICENSE and, when given, NOTICES
# (the licences of what the program links). Each package is first put together in WORK_DIR: its
# package.json, with VERSION for its version and those of its dependencies, its README and the
# files its package.json names, which are the files npm would take into it; tarnquill's include
# errors.json, written from the library's list of errors (npm/errors.cmake).
#
# The tarballs are made here, with GNU tar and gzip, not by npm, whose gzip changes with its
# version: each is its package's files under package/, in sorted order and without folder
# entries, as npm packs them, owned by 0/0 with no owner names, each stamped with
# SOURCE_DATE_EPOCH, with the mode set here (0644, the program and the launcher 0755), in a gzip
# stream with no name or time. tarnquill holds nothing of the platform or the program, so every
# build makes it with the same bytes. strip stamps a Windows program's PE header with
# SOURCE_DATE_EPOCH.
# Included by packaging/release_files.cmake, which packs the release's, and by
# tests/npm_package_test.cmake.

set(tarnquill_npm_source_dir ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/errors.cmake)

# The platforms there is a package for: its os and cpu as npm names them, where its program is
# and the name of the platform in its description.
set(tarnquill_npm_linux-x64_os linux)
set(tarnquill_npm_linux-x64_cpu x64)
set(tarnquill_npm_linux-x64_program bin/tarnquill)
set(tarnquill_npm_linux-x64_name "64-bit Linux")
set(tarnquill_npm_linux-arm64_os linux)
set(tarnquill_npm_linux-arm64_cpu arm64)
set(tarnquill_npm_linux-arm64_program bin/tarnquill)
set(tarnquill_npm_linux-arm64_name "64-bit ARM Linux")
set(tarnquill_npm_win32-x64_os win32)
set(tarnquill_npm_win32-x64_cpu x64)
set(tarnquill_npm_win32-x64_program bin/tarnquill.exe)
set(tarnquill_npm_win32-x64_name "64-bit Windows")

# The files of the main package beside its package.json and README.md, the launcher that
# package.json's bin names among them.
set(tarnquill_npm_main_files index.js index.d.ts program.js bin/tarnquill.js)
set(tarnquill_npm_main_launcher bin/tarnquill.js)

set(tarnquill_npm_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(tarnquill_npm_program_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                               WORLD_READ WORLD_EXECUTE)

function(tarnquill_npm_stage_file source destination)
  get_filename_component(folder "${destination}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${destination}")
  file(CHMOD "${destination}" PERMISSIONS ${tarnquill_npm_file_mode})
endfunction()

# tarnquill_npm_tarball(<tarball> <package folder> <epoch>): the folder's files as npm packs them.
function(tarnquill_npm_tarball tarball package epoch)
  file(GLOB_RECURSE files RELATIVE "${package}" "${package}/*")
  list(SORT files)
  list(JOIN files "\n" listing)
  set(list_file "${package}.files")
  file(WRITE "${list_file}" "${listing}\n")
  execute_process(
    COMMAND tar --format=ustar --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
            --no-recursion --verbatim-files-from "--transform=s,^,package/," -C "${package}"
            -T "${list_file}" -cf "${tarball}.tar"
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tar failed (${status}) on ${package}: ${err}")
  endif()
  execute_process(COMMAND gzip -9 -n -c "${tarball}.tar" OUTPUT_FILE "${tarball}"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed (${status}) on ${tarball}.tar: ${err}")
  endif()
  file(REMOVE "${tarball}.tar" "${list_file}")
endfunction()

function(tarnquill_npm_pack out_var)
  set(values OUT_DIR WORK_DIR VERSION AUTHOR PLATFORM PROGRAM STRIP SOURCE_DATE_EPOCH LICENSE
             NOTICES)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${values}" "")
  foreach(required IN ITEMS OUT_DIR WORK_DIR VERSION AUTHOR PLATFORM PROGRAM SOURCE_DATE_EPOCH
                            LICENSE)
    if(NOT arg_${required})
      message(FATAL_ERROR "tarnquill_npm_pack: ${required} is not given")
    endif()
  endforeach()
  if(NOT DEFINED tarnquill_npm_${arg_PLATFORM}_program)
    message(FATAL_ERROR "tarnquill_npm_pack: there is no npm package for ${arg_PLATFORM}")
  endif()
  if(arg_NOTICES AND NOT EXISTS "${arg_NOTICES}")
    message(FATAL_ERROR "${arg_NOTICES}, the notices the npm packages carry, is missing")
  endif()

  set(NPM_VERSION ${arg_VERSION})
  set(NPM_AUTHOR ${arg_AUTHOR})
  set(NPM_NAME @tarnquill/${arg_PLATFORM})
  set(NPM_OS ${tarnquill_npm_${arg_PLATFORM}_os})
  set(NPM_CPU ${tarnquill_npm_${arg_PLATFORM}_cpu})
  set(NPM_PROGRAM ${tarnquill_npm_${arg_PLATFORM}_program})
  set(NPM_PLATFORM_NAME ${tarnquill_npm_${arg_PLATFORM}_name})

  file(REMOVE_RECURSE "${arg_WORK_DIR}")
  set(main "${arg_WORK_DIR}/tarnquill")
  set(platform "${arg_WORK_DIR}/${arg_PLATFORM}")
  set(source "${tarnquill_npm_source_dir}")
  configure_file("${source}/tarnquill/package.json.in" "${main}/package.json" @ONLY)
  configure_file("${source}/platform/package.json.in" "${platform}/package.json" @ONLY)
  configure_file("${source}/platform/README.md.in" "${platform}/README.md" @ONLY)
  foreach(file IN ITEMS README.md ${tarnquill_npm_main_files})
    tarnquill_npm_stage_file("${source}/tarnquill/${file}" "${main}/${file}")
  endforeach()
  file(CHMOD "${main}/${tarnquill_npm_main_launcher}" PERMISSIONS ${tarnquill_npm_program_mode})
  # The names of the program's failures, from the library's one list of errors.
  tarnquill_npm_write_errors("${source}/../include/disc_image/disc_image_errors.h"
                             "${main}/errors.json")
  file(CHMOD "${main}/errors.json" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  foreach(package IN ITEMS "${main}" "${platform}")
    file(CHMOD "${package}/package.json" "${package}/README.md" PERMISSIONS ${tarnquill_npm_file_mode})
    tarnquill_npm_stage_file("${arg_LICENSE}" "${package}/LICENSE")
  endforeach()
  # Only the program has notices of its own: the JavaScript is tarnquill's alone.
  if(arg_NOTICES)
    tarnquill_npm_stage_file("${arg_NOTICES}" "${platform}/NOTICES")
  endif()

  # Users have no use for the symbols, as in the release archives.
  set(program "${platform}/${NPM_PROGRAM}")
  get_filename_component(program_dir "${program}" DIRECTORY)
  file(MAKE_DIRECTORY "${program_dir}")
  if(arg_STRIP)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${arg_SOURCE_DATE_EPOCH}
                            "${arg_STRIP}" -o "${program}" "${arg_PROGRAM}"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${arg_STRIP} ${arg_PROGRAM} failed (${status}): ${err}")
    endif()
  else()
    file(COPY_FILE "${arg_PROGRAM}" "${program}")
  endif()
  file(CHMOD "${program}" PERMISSIONS ${tarnquill_npm_program_mode})

  file(MAKE_DIRECTORY "${arg_OUT_DIR}")
  set(main_tarball "${arg_OUT_DIR}/tarnquill-${arg_VERSION}.tgz")
  set(platform_tarball "${arg_OUT_DIR}/tarnquill-${arg_PLATFORM}-${arg_VERSION}.tgz")
  tarnquill_npm_tarball("${main_tarball}" "${main}" "${arg_SOURCE_DATE_EPOCH}")
  tarnquill_npm_tarball("${platform_tarball}" "${platform}" "${arg_SOURCE_DATE_EPOCH}")
  set(${out_var} "${main_tarball}" "${platform_tarball}" PARENT_SCOPE)
endfunction()

# tarnquill_npm_pack_wasm(<out_var> OUT_DIR <dir> WORK_DIR <dir> NPM <npm> VERSION <version>
#                         AUTHOR <author> PROGRAM_DIR <dir> SOURCE_DATE_EPOCH <seconds>
#                         LICENSE <file> [NOTICES <file>])
# Packs @tarnquill/wasm into OUT_DIR, as tarnquill_npm_pack packs the others, and sets <out_var>
# to its tarball: tarnquill's index.js, index.d.ts, program.js and errors.json, so that its API,
# types and errors are tarnquill's, and the WebAssembly program of the wasm preset's build in PROGRAM_DIR
# (tarnquill.js and tarnquill.worker.js) in wasm/.
function(tarnquill_npm_pack_wasm out_var)
  set(values OUT_DIR WORK_DIR NPM VERSION AUTHOR PROGRAM_DIR SOURCE_DATE_EPOCH LICENSE NOTICES)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${values}" "")
  foreach(required IN ITEMS OUT_DIR WORK_DIR NPM VERSION AUTHOR PROGRAM_DIR SOURCE_DATE_EPOCH
                            LICENSE)
    if(NOT arg_${required})
      message(FATAL_ERROR "tarnquill_npm_pack_wasm: ${required} is not given")
    endif()
  endforeach()
  foreach(file IN ITEMS tarnquill.js tarnquill.worker.js)
    if(NOT EXISTS "${arg_PROGRAM_DIR}/${file}")
      message(FATAL_ERROR "${arg_PROGRAM_DIR}/${file}, the WebAssembly program, is missing: "
                          "build the wasm preset")
    endif()
  endforeach()
  if(arg_NOTICES AND NOT EXISTS "${arg_NOTICES}")
    message(FATAL_ERROR "${arg_NOTICES}, the notices the npm packages carry, is missing")
  endif()

  set(NPM_VERSION ${arg_VERSION})
  set(NPM_AUTHOR ${arg_AUTHOR})
  file(REMOVE_RECURSE "${arg_WORK_DIR}")
  set(package "${arg_WORK_DIR}/wasm")
  set(source "${tarnquill_npm_source_dir}")
  configure_file("${source}/wasm/package.json.in" "${package}/package.json" @ONLY)
  configure_file("${source}/wasm/README.md.in" "${package}/README.md" @ONLY)
  file(CHMOD "${package}/package.json" "${package}/README.md"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  foreach(file IN ITEMS index.js index.d.ts program.js)
    tarnquill_npm_stage_file("${source}/tarnquill/${file}" "${package}/${file}")
  endforeach()
  tarnquill_npm_write_errors("${source}/../include/disc_image/disc_image_errors.h"
                             "${package}/errors.json")
  file(CHMOD "${package}/errors.json" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  foreach(file IN ITEMS tarnquill.js tarnquill.worker.js)
    tarnquill_npm_stage_file("${arg_PROGRAM_DIR}/${file}" "${package}/wasm/${file}")
  endforeach()
  tarnquill_npm_stage_file("${arg_LICENSE}" "${package}/LICENSE")
  if(arg_NOTICES)
    tarnquill_npm_stage_file("${arg_NOTICES}" "${package}/NOTICES")
  endif()

  set(npm_home "${arg_WORK_DIR}/npm-home")
  file(MAKE_DIRECTORY "${npm_home}" "${arg_OUT_DIR}")
  file(WRITE "${npm_home}/npmrc" "")
  file(WRITE "${npm_home}/global-npmrc" "")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${arg_SOURCE_DATE_EPOCH}
            "npm_config_userconfig=${npm_home}/npmrc"
            "npm_config_globalconfig=${npm_home}/global-npmrc"
            "npm_config_cache=${npm_home}/cache" npm_config_update_notifier=false
            npm_config_fund=false npm_config_audit=false
            "${arg_NPM}" pack --json --offline --ignore-scripts
            "--pack-destination=${arg_OUT_DIR}" "${package}"
    RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm pack ${package} failed (${status}): ${err}")
  endif()
  string(JSON name ERROR_VARIABLE json_error GET "${json}" 0 filename)
  if(json_error OR NOT EXISTS "${arg_OUT_DIR}/${name}")
    message(FATAL_ERROR "npm pack ${package} made no tarball that it names: ${json}")
  endif()
  set(${out_var} "${arg_OUT_DIR}/${name}" PARENT_SCOPE)
endfunction()
