# Writes NOTICES, the licences of what the WebAssembly program links: each codec that
# tests/build-wasm-codecs.sh built into CODECS, under its source package and version, with that
# package's copyright file, then emscripten's runtime with Debian's copyright file of emscripten.
# Run with cmake -P and: CODECS, NOTICES, PROJECT.
cmake_minimum_required(VERSION 3.21)
set(kRule "========================================================================")
set(kEmscriptenCopyright /usr/share/doc/emscripten/copyright)

file(GLOB records LIST_DIRECTORIES false "${CODECS}/share/doc/*/built-from")
list(SORT records)
if(NOT records)
  message(FATAL_ERROR "no codecs recorded in ${CODECS}/share/doc: run tests/build-wasm-codecs.sh")
endif()
if(NOT EXISTS ${kEmscriptenCopyright})
  message(FATAL_ERROR "${kEmscriptenCopyright} is missing: is Debian's emscripten installed?")
endif()
set(text "Notices for tarnquill.js (${PROJECT}, WebAssembly)\n\n")
foreach(record IN LISTS records)
  get_filename_component(doc "${record}" DIRECTORY)
  file(READ "${record}" built_from)
  file(READ "${doc}/copyright" copyright)
  string(APPEND text "${kRule}\n${built_from}\n${copyright}\n")
endforeach()
execute_process(COMMAND dpkg-query -W "-f=\${Version}" emscripten OUTPUT_VARIABLE version
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-query cannot tell the version of emscripten")
endif()
file(READ ${kEmscriptenCopyright} copyright)
string(APPEND text "${kRule}\nSource: emscripten\nVersion: ${version}\n"
                   "Files: its C and C++ runtime, linked into tarnquill.js\n\n${copyright}\n")
file(WRITE "${NOTICES}" "${text}")
