# Cross-compiles for WebAssembly (wasm32-emscripten) with Debian's emscripten, whose own toolchain
# file names the compilers and the system root; the codecs are the ones
# tests/build-wasm-codecs.sh builds. Every object is compiled with threads (shared memory and
# atomics) unless TARNQUILL_WASM_THREADS is OFF, for hosts that give no shared memory: a program
# with threads links only objects compiled for them. C++ exceptions are caught, as the library
# catches what std::thread throws.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(TARNQUILL_WASM_CODECS ${CMAKE_CURRENT_LIST_DIR}/../build/wasm-codecs CACHE PATH
    "Static WebAssembly zlib, zstd, liblzma, bzip2 and libcrypto (made by tests/build-wasm-codecs.sh)")
option(TARNQUILL_WASM_THREADS "WebAssembly with threads, for hosts that give shared memory" ON)
# Appended, so that the system root stays.
list(APPEND CMAKE_FIND_ROOT_PATH ${TARNQUILL_WASM_CODECS})

set(tarnquill_wasm_flags "-fexceptions")
if(TARNQUILL_WASM_THREADS)
  string(APPEND tarnquill_wasm_flags " -pthread")
endif()
set(CMAKE_C_FLAGS_INIT "${tarnquill_wasm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${tarnquill_wasm_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${tarnquill_wasm_flags}")
