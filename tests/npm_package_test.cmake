# The npm packages as a Node.js project takes them: packed twice by npm pack as the package step
# packs them (npm/pack.cmake), the same bytes both times and only the files they must hold, then
# installed from the tarballs with no network into a fresh project, where node --test runs
# npm/test on the images write_test_images wrote, tsc checks two programs against the TypeScript
# declarations, and the README's examples run. A Windows package is installed for Windows
# (npm install --os=win32 --cpu=x64 --force, as this machine is none) and its program runs under
# EMULATOR through the package's test-only override of the platform.
# Run with cmake -P and: NPM, NODE, PACK_MODULE, VERSION, AUTHOR, PLATFORM, PROGRAM, STRIP,
# LICENSE, NOTICES (may be empty), EMULATOR (for a program of another system), TSC (may be empty:
# no type check), TEST_DIR (npm/test), CONSUMER_DIR, IMAGES_DIR, SAMPLE_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
include(${PACK_MODULE})

file(REMOVE_RECURSE ${WORK_DIR})
# Any fixed time: the test compares two packs of its own.
set(source_date_epoch 1700000000)
set(pack_arguments NPM ${NPM} VERSION ${VERSION} AUTHOR "${AUTHOR}" PLATFORM ${PLATFORM}
                   PROGRAM ${PROGRAM} STRIP "${STRIP}" SOURCE_DATE_EPOCH ${source_date_epoch}
                   LICENSE ${LICENSE} NOTICES "${NOTICES}")
# The second in a folder of another name and length: no path may reach a tarball.
tarnquill_npm_pack(tarballs OUT_DIR ${WORK_DIR}/first WORK_DIR ${WORK_DIR}/first-parts
                   ${pack_arguments})
tarnquill_npm_pack(again OUT_DIR ${WORK_DIR}/packed-once-more WORK_DIR ${WORK_DIR}/parts-again
                   ${pack_arguments})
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
set(expected_main "package/LICENSE -rw-r--r--" ${notices} "package/README.md -rw-r--r--"
                  "package/errors.json -rw-r--r--" "package/index.d.ts -rw-r--r--"
                  "package/index.js -rw-r--r--" "package/package.json -rw-r--r--")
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

# A fresh project, which installs the two tarballs with no network, npm's cache empty and none
# of the user's npm settings.
set(project ${WORK_DIR}/project)
set(npm_home ${WORK_DIR}/npm-home)
file(WRITE ${npm_home}/npmrc "")
file(WRITE ${npm_home}/global-npmrc "")
file(WRITE ${project}/package.json
     [[{"name": "tarnquill-npm-test", "version": "0.0.0", "private": true}]])
set(npm ${CMAKE_COMMAND} -E env npm_config_userconfig=${npm_home}/npmrc
         npm_config_globalconfig=${npm_home}/global-npmrc npm_config_cache=${npm_home}/cache
         npm_config_update_notifier=false ${NPM})
set(install_options --offline --no-audit --no-fund)
set(run_env "")
if(PLATFORM STREQUAL "win32-x64" AND NOT CMAKE_HOST_WIN32)
  list(APPEND install_options --os=win32 --cpu=x64 --force)
  set(run_env TARNQUILL_NPM_TEST_PLATFORM=${PLATFORM} TARNQUILL_NPM_TEST_RUNNER=${EMULATOR})
endif()
execute_process(COMMAND ${npm} install ${install_options} ${tarballs} WORKING_DIRECTORY ${project}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm install ${tarballs} failed (${status}):\n${out}")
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

# The README's inspection example on the sample images and a file that is no disc image.
set(PROGRAM ${node} ${project}/inspect_image.mjs)
set(EMULATOR "")
set(WORK_DIR ${WORK_DIR}/example)
include(${CMAKE_CURRENT_LIST_DIR}/example_test.cmake)
