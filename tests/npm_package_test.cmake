# The npm packages as a Node.js project takes them: packed twice as the package step packs them
# (npm/pack.cmake), the same bytes both times, tarnquill-<version>.tgz the same bytes too when
# packed beside another platform's program and notices, and only the files they must hold, the
# files npm pack would take from the same folders; then installed from the tarballs with the
# README's command, which asks no registry anything, into a fresh project, where node --test
# runs npm/test on the images write_test_images wrote, tsc checks two programs against the
# TypeScript declarations, the README's examples run and npx tarnquill runs the program. A
# Windows package is installed for Windows (npm install --os=win32 --cpu=x64 --force, as this
# machine is none) and its program runs under EMULATOR through the package's test-only override
# of the platform; so is a 64-bit ARM Linux package on a machine that is none (--os=linux
# --cpu=arm64), its program run by qemu-user.
# Run with cmake -P and: NPM, NODE, PACK_MODULE, VERSION, AUTHOR, PLATFORM, PROGRAM, STRIP,
# LICENSE, NOTICES (may be empty), EMULATOR (for a program of another system), TSC (may be empty:
# no type check), TEST_DIR (npm/test), CONSUMER_DIR, IMAGES_DIR, SAMPLE_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
include(${PACK_MODULE})

file(REMOVE_RECURSE ${WORK_DIR})
# Any fixed time: the test compares two packs of its own.
set(source_date_epoch 1700000000)
set(pack_arguments VERSION ${VERSION} AUTHOR "${AUTHOR}" SOURCE_DATE_EPOCH ${source_date_epoch}
                   LICENSE ${LICENSE})
set(platform_arguments PLATFORM ${PLATFORM} PROGRAM ${PROGRAM} STRIP "${STRIP}"
                       NOTICES "${NOTICES}")
# The second in a folder of another name and length: no path may reach a tarball.
tarnquill_npm_pack(tarballs OUT_DIR ${WORK_DIR}/first WORK_DIR ${WORK_DIR}/first-parts
                   ${pack_arguments} ${platform_arguments})
tarnquill_npm_pack(again OUT_DIR ${WORK_DIR}/packed-once-more WORK_DIR ${WORK_DIR}/parts-again
                   ${pack_arguments} ${platform_arguments})
set(expected_names tarnquill-${VERSION}.tgz tarnquill-${PLATFORM}-${VERSION}.tgz)
set(names "")
foreach(tarball second IN ZIP_LISTS tarballs again)
  get_filename_component(name ${tarball} NAME)
  list(APPEND names ${name})
  file(SHA256 ${tarball} first_sum)
  file(SHA256 ${second} second_sum)
  if(NOT first_sum STREQUAL second_sum)
    message(FATAL_ERROR "${tarball} and ${second}, two packs of one package, differ")
  endif()
endforeach()
expect_list("the tarballs" "${names}" "${expected_names}")

# The other platform's build packs tarnquill too, beside a program of its own with notices of
# its own: both release folders hold the same tarnquill-<version>.tgz.
if(PLATFORM STREQUAL "win32-x64")
  set(other_platform linux-x64)
else()
  set(other_platform win32-x64)
endif()
file(WRITE ${WORK_DIR}/other-notices "the notices of another platform's program\n")
tarnquill_npm_pack(other OUT_DIR ${WORK_DIR}/other WORK_DIR ${WORK_DIR}/other-parts
                   ${pack_arguments} PLATFORM ${other_platform} PROGRAM ${WORK_DIR}/other-notices
                   NOTICES ${WORK_DIR}/other-notices)
list(GET tarballs 0 main_tarball)
list(GET other 0 other_main_tarball)
file(SHA256 ${main_tarball} first_sum)
file(SHA256 ${other_main_tarball} other_sum)
if(NOT first_sum STREQUAL other_sum)
  message(FATAL_ERROR "${main_tarball} and ${other_main_tarball}, packed beside the programs of "
                      "${PLATFORM} and ${other_platform}, differ")
endif()

# Each tarball's entries, a name and a mode each: the program executable, every other file not.
if(PLATFORM STREQUAL "win32-x64")
  set(program bin/tarnquill.exe)
else()
  set(program bin/tarnquill)
endif()
set(notices "")
if(NOTICES)
  set(notices "package/NOTICES -rw-r--r--")
endif()
set(expected_main "package/LICENSE -rw-r--r--" "package/README.md -rw-r--r--"
                  "package/bin/tarnquill.js -rwxr-xr-x" "package/errors.json -rw-r--r--"
                  "package/index.d.ts -rw-r--r--"
                  "package/index.js -rw-r--r--" "package/package.json -rw-r--r--"
                  "package/program.js -rw-r--r--")
set(expected_platform "package/LICENSE -rw-r--r--" ${notices} "package/README.md -rw-r--r--"
                      "package/${program} -rwxr-xr-x" "package/package.json -rw-r--r--")
set(expectations expected_main expected_platform)
foreach(tarball expected IN ZIP_LISTS tarballs expectations)
  execute_process(COMMAND tar -tvzf ${tarball} RESULT_VARIABLE status OUTPUT_VARIABLE listing
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tar -tvzf ${tarball} failed (${status}): ${err}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(entries "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([-a-z]+) .* (package/.*)$" "\\2 \\1" entry "${line}")
    list(APPEND entries "${entry}")
  endforeach()
  list(SORT entries)
  expect_list("${tarball}" "${entries}" "${${expected}}")
endforeach()

# npm itself, in the same folders, would take the same files with the same modes (npm pack
# --dry-run lists them).
set(npm_home ${WORK_DIR}/npm-home)
file(WRITE ${npm_home}/npmrc "")
file(WRITE ${npm_home}/global-npmrc "")
set(npm ${CMAKE_COMMAND} -E env npm_config_userconfig=${npm_home}/npmrc
         npm_config_globalconfig=${npm_home}/global-npmrc npm_config_cache=${npm_home}/cache
         npm_config_update_notifier=false ${NPM})
set(folders tarnquill ${PLATFORM})
foreach(folder expected IN ZIP_LISTS folders expectations)
  execute_process(COMMAND ${npm} pack --dry-run --json --offline --ignore-scripts
                  WORKING_DIRECTORY ${WORK_DIR}/first-parts/${folder}
                  RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm pack --dry-run in ${folder} failed (${status}): ${err}")
  endif()
  string(JSON count LENGTH "${json}" 0 files)
  math(EXPR last "${count} - 1")
  set(npm_entries "")
  foreach(index RANGE ${last})
    string(JSON file_path GET "${json}" 0 files ${index} path)
    string(JSON mode GET "${json}" 0 files ${index} mode)
    if(mode EQUAL 493)
      list(APPEND npm_entries "package/${file_path} -rwxr-xr-x")
    else()
      list(APPEND npm_entries "package/${file_path} -rw-r--r--")
    endif()
  endforeach()
  list(SORT npm_entries)
  expect_list("npm pack --dry-run in ${folder}" "${npm_entries}" "${${expected}}")
endforeach()

# A fresh project, which installs the two tarballs with no network, npm's cache empty and none
# of the user's npm settings.
set(project ${WORK_DIR}/project)
file(WRITE ${project}/package.json
     [[{"name": "tarnquill-npm-test", "version": "0.0.0", "private": true}]])
# The README's command, which asks no registry for the other platform's package: npm logs every
# request it makes at the http level.
set(install_options --offline --loglevel=http)
set(run_env "")
if(PLATFORM STREQUAL "win32-x64" AND NOT CMAKE_HOST_WIN32)
  list(APPEND install_options --os=win32 --cpu=x64 --force)
  set(run_env TARNQUILL_NPM_TEST_PLATFORM=${PLATFORM} TARNQUILL_NPM_TEST_RUNNER=${EMULATOR})
elseif(PLATFORM STREQUAL "linux-arm64" AND EMULATOR)
  list(APPEND install_options --os=linux --cpu=arm64 --force)
  set(run_env TARNQUILL_NPM_TEST_PLATFORM=${PLATFORM} TARNQUILL_NPM_TEST_RUNNER=${EMULATOR})
endif()
execute_process(COMMAND ${npm} install ${install_options} ${tarballs} WORKING_DIRECTORY ${project}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm install ${tarballs} failed (${status}):\n${out}")
endif()
if(out MATCHES "http fetch")
  message(FATAL_ERROR "npm install ${install_options} ${tarballs} asked a registry:\n${out}")
endif()

file(COPY ${TEST_DIR}/tarnquill.test.js DESTINATION ${project}/test)
# The README's examples beside node_modules, where their import finds the package.
file(COPY ${CONSUMER_DIR}/inspect_image.mjs ${CONSUMER_DIR}/verify_image.mjs
     DESTINATION ${project})
set(node ${CMAKE_COMMAND} -E env ${run_env} ${NODE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TARNQUILL_TEST_IMAGES=${IMAGES_DIR}
          TARNQUILL_TEST_SAMPLES=${SAMPLE_DIR} TARNQUILL_TEST_PLATFORM=${PLATFORM}
          TARNQUILL_TEST_VERSION=${VERSION} TARNQUILL_TEST_LICENSE=${LICENSE}
          TARNQUILL_TEST_NOTICES=${NOTICES}
          ${node} --test --test-reporter=tap test/tarnquill.test.js
  WORKING_DIRECTORY ${project} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "node --test failed (${status})")
endif()

# A CommonJS and an ES module program against the declarations, as Node.js resolves them.
if(TSC)
  file(COPY ${TEST_DIR}/types.ts ${TEST_DIR}/types.mts DESTINATION ${project})
  execute_process(COMMAND ${TSC} --strict --noEmit --lib es2020,dom --module nodenext
                          --moduleResolution nodenext types.ts types.mts
                  WORKING_DIRECTORY ${project} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tsc types.ts failed (${status}):\n${out}")
  endif()
endif()

# npx tarnquill, the package's bin, is the program: each run gives what the program itself gives
# (the same output, exit status and messages), and without the platform's package it says which
# package is missing and where it comes from.
get_filename_component(npm_dir ${NPM} DIRECTORY)
find_program(NPX npx HINTS ${npm_dir} NO_DEFAULT_PATH)
if(NOT NPX)
  find_program(NPX npx)
endif()
if(NOT NPX)
  message(FATAL_ERROR "npx, which comes with npm, is not installed beside ${NPM}")
endif()
set(npx_env ${CMAKE_COMMAND} -E env npm_config_userconfig=${npm_home}/npmrc
             npm_config_globalconfig=${npm_home}/global-npmrc npm_config_cache=${npm_home}/cache
             npm_config_update_notifier=false ${run_env})
set(npx ${npx_env} ${NPX} --offline tarnquill)
set(runs "--version" "--inspect-image=${SAMPLE_DIR}/sample.iso"
         "--verify-image=${SAMPLE_DIR}/sample.iso" "--inspect-image=${WORK_DIR}/no-such-image.iso"
         "--inspect-image=")
foreach(arguments IN LISTS runs)
  execute_process(COMMAND ${npx} ${arguments} WORKING_DIRECTORY ${project}
                  RESULT_VARIABLE npx_status OUTPUT_VARIABLE npx_out ERROR_VARIABLE npx_err)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT npx_status STREQUAL status OR NOT npx_out STREQUAL out OR NOT npx_err STREQUAL err)
    message(FATAL_ERROR "npx tarnquill ${arguments}: status ${npx_status}\nstdout: [${npx_out}]\n"
                        "stderr: [${npx_err}]\nthe program gives: status ${status}\n"
                        "stdout: [${out}]\nstderr: [${err}]")
  endif()
endforeach()
set(missing_message "the package @tarnquill/${other_platform}, which holds tarnquill's program for ${other_platform}, is not installed: install it from tarnquill-${other_platform}-${VERSION}.tgz, a file of the same release as tarnquill (npm install --offline ./tarnquill-${other_platform}-${VERSION}.tgz)\n")
execute_process(COMMAND ${npx_env} TARNQUILL_NPM_TEST_PLATFORM=${other_platform} ${NPX} --offline
                        tarnquill --version
                WORKING_DIRECTORY ${project} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err STREQUAL missing_message)
  message(FATAL_ERROR "npx tarnquill without @tarnquill/${other_platform}: status ${status}\n"
                      "stdout: [${out}]\nstderr: [${err}]\nexpected: [${missing_message}]")
endif()

# The README's inspection example on the sample images and a file that is no disc image.
set(PROGRAM ${node} ${project}/inspect_image.mjs)
set(EMULATOR "")
set(WORK_DIR ${WORK_DIR}/example)
include(${CMAKE_CURRENT_LIST_DIR}/example_test.cmake)
