# @tarnquill/wasm as a Node.js project takes it: packed twice by npm pack (npm/pack.cmake), the
# same bytes both times and only the files it must hold, then installed with tarnquill and the
# native @tarnquill/linux-x64 from their tarballs, with no network, into a fresh project, where
# node --test runs npm/wasm/test against the native program on the images write_test_images
# wrote, and tsc --strict checks a program against the declarations as @tarnquill/wasm gives them.
# Run with cmake -P and: NPM, NODE, PACK_MODULE, VERSION, AUTHOR, NATIVE_PROGRAM, PROGRAM_DIR (the
# wasm build's), LICENSE, NOTICES, TSC, WIT, TEST_DIR (npm), IMAGES_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)
include(${PACK_MODULE})

file(REMOVE_RECURSE ${WORK_DIR})
set(source_date_epoch 1700000000)
set(wasm_arguments NPM ${NPM} VERSION ${VERSION} AUTHOR "${AUTHOR}" PROGRAM_DIR ${PROGRAM_DIR}
                   SOURCE_DATE_EPOCH ${source_date_epoch} LICENSE ${LICENSE} NOTICES ${NOTICES})
tarnquill_npm_pack_wasm(wasm OUT_DIR ${WORK_DIR}/first WORK_DIR ${WORK_DIR}/first-parts
                        ${wasm_arguments})
tarnquill_npm_pack_wasm(again OUT_DIR ${WORK_DIR}/packed-once-more WORK_DIR ${WORK_DIR}/parts-again
                        ${wasm_arguments})
file(SHA256 ${wasm} first_sum)
file(SHA256 ${again} second_sum)
if(NOT first_sum STREQUAL second_sum)
  message(FATAL_ERROR "${wasm} and ${again}, two packs of @tarnquill/wasm, differ")
endif()
get_filename_component(name ${wasm} NAME)
expect_list("the tarball" "${name}" "tarnquill-wasm-${VERSION}.tgz")
execute_process(COMMAND tar -tvzf ${wasm} RESULT_VARIABLE status OUTPUT_VARIABLE listing
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tar -tvzf ${wasm} failed (${status}): ${err}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^([-a-z]+) .* (package/.*)$" "\\2 \\1" entry "${line}")
  list(APPEND entries "${entry}")
endforeach()
list(SORT entries)
expect_list("${wasm}" "${entries}"
            "package/LICENSE -rw-r--r--;package/NOTICES -rw-r--r--;package/README.md -rw-r--r--;package/errors.json -rw-r--r--;package/index.d.ts -rw-r--r--;package/index.js -rw-r--r--;package/package.json -rw-r--r--;package/program.js -rw-r--r--;package/wasm/tarnquill.js -rw-r--r--;package/wasm/tarnquill.worker.js -rw-r--r--")

# tarnquill and the native package, as the native build's test packs them.
tarnquill_npm_pack(native OUT_DIR ${WORK_DIR}/first WORK_DIR ${WORK_DIR}/native-parts
                   NPM ${NPM} VERSION ${VERSION} AUTHOR "${AUTHOR}" PLATFORM linux-x64
                   PROGRAM ${NATIVE_PROGRAM} SOURCE_DATE_EPOCH ${source_date_epoch}
                   LICENSE ${LICENSE})

set(project ${WORK_DIR}/project)
set(npm_home ${WORK_DIR}/npm-home)
file(WRITE ${npm_home}/npmrc "")
file(WRITE ${npm_home}/global-npmrc "")
file(WRITE ${project}/package.json
     [[{"name": "tarnquill-wasm-test", "version": "0.0.0", "private": true}]])
set(npm ${CMAKE_COMMAND} -E env npm_config_userconfig=${npm_home}/npmrc
         npm_config_globalconfig=${npm_home}/global-npmrc npm_config_cache=${npm_home}/cache
         npm_config_update_notifier=false ${NPM})
execute_process(COMMAND ${npm} install --offline --no-audit --no-fund ${native} ${wasm}
                WORKING_DIRECTORY ${project} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm install ${native} ${wasm} failed (${status}):\n${out}")
endif()

file(COPY ${TEST_DIR}/wasm/test/wasm.test.js DESTINATION ${project}/test)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TARNQUILL_TEST_IMAGES=${IMAGES_DIR}
          TARNQUILL_TEST_NATIVE=${NATIVE_PROGRAM} TARNQUILL_TEST_WORK=${WORK_DIR}/discs
          TARNQUILL_TEST_WIT=${WIT}
          ${NODE} --test --test-reporter=tap test/wasm.test.js
  WORKING_DIRECTORY ${project} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "node --test failed (${status})")
endif()

# tarnquill's own typed program, importing @tarnquill/wasm instead.
file(READ ${TEST_DIR}/test/types.ts types)
string(REPLACE "from 'tarnquill';" "from '@tarnquill/wasm';" types "${types}")
file(WRITE ${project}/types.ts "${types}")
execute_process(COMMAND ${TSC} --strict --noEmit --lib es2020,dom --module nodenext
                        --moduleResolution nodenext types.ts
                WORKING_DIRECTORY ${project} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tsc types.ts against @tarnquill/wasm failed (${status}):\n${out}")
endif()
