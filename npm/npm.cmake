# The npm packages: tarnquill, the JavaScript that runs the program (npm/tarnquill), and the
# package of this build's platform, @tarnquill/linux-x64 or @tarnquill/win32-x64, which holds the
# self-contained program (npm/platform). The package step packs both beside the other release
# files, with npm pack (npm/pack.cmake, from packaging/release_files.cmake). Included by
# cmake/packaging.cmake before CPack.

# Only a self-contained program of 64-bit Linux or Windows, or of 64-bit ARM Linux, has a package.
set(TARNQUILL_NPM_PLATFORM "")
if(TARNQUILL_STATIC AND NOT TARNQUILL_SANITIZE
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  if(WIN32)
    set(TARNQUILL_NPM_PLATFORM win32-x64)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(TARNQUILL_NPM_PLATFORM linux-x64)
  endif()
elseif(TARNQUILL_STATIC AND NOT TARNQUILL_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
       AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(TARNQUILL_NPM_PLATFORM linux-arm64)
endif()

set(TARNQUILL_NPM_PACKAGES OFF)
if(TARNQUILL_NPM_PLATFORM)
  find_program(TARNQUILL_NPM npm DOC "npm, which packs the npm packages")
  if(TARNQUILL_NPM)
    set(TARNQUILL_NPM_PACKAGES ON)
  else()
    message(STATUS "npm is not installed: this build makes no npm packages "
                   "(run tests/install-deps.sh)")
  endif()
endif()

# Each package carries LICENSE and NOTICES: the licence texts of what the program links, from the
# file that TARNQUILL_NOTICES_FILE names (cmake/packaging.cmake names the program's), which must
# exist by the time the package step runs.
if(TARNQUILL_NPM_PACKAGES AND NOT TARNQUILL_NOTICES_FILE)
  message(WARNING "TARNQUILL_NOTICES_FILE names no notices file: the npm packages carry "
                  "LICENSE alone")
endif()

# What packaging/release_files.cmake packs them with.
if(TARNQUILL_NPM_PACKAGES)
  set(CPACK_TARNQUILL_NPM_PLATFORM "${TARNQUILL_NPM_PLATFORM}")
  set(CPACK_TARNQUILL_NPM "${TARNQUILL_NPM}")
  set(CPACK_TARNQUILL_NPM_PACK_MODULE ${CMAKE_CURRENT_LIST_DIR}/pack.cmake)
  set(CPACK_TARNQUILL_STRIP "${CMAKE_STRIP}")
  set(CPACK_TARNQUILL_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_TARNQUILL_NOTICES "${TARNQUILL_NOTICES_FILE}")
endif()
