# The npm packages: tarnquill, the JavaScript that runs the program (npm/tarnquill), and the
# package of this build's platform, @tarnquill/linux-x64 or @tarnquill/win32-x64, which holds the
# self-contained program (npm/platform). The package step packs both beside the other release
# files, with GNU tar and gzip as npm pack would pack them (npm/pack.cmake, from
# packaging/release_files.cmake), so that npm itself is not needed to make them. Included by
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

if(TARNQUILL_NPM_PLATFORM)
  set(TARNQUILL_NPM_PACKAGES ON)
  # Only the packages' test needs npm: it installs them as a Node.js project would.
  find_program(TARNQUILL_NPM npm DOC "npm, which installs the npm packages in their test")
else()
  set(TARNQUILL_NPM_PACKAGES OFF)
endif()

# Each package carries LICENSE, and the platform's NOTICES: the licence texts of what the program
# links, from the file that TARNQUILL_NOTICES_FILE names (cmake/packaging.cmake names the
# program's), which must exist by the time the package step runs.
if(TARNQUILL_NPM_PACKAGES AND NOT TARNQUILL_NOTICES_FILE)
  message(WARNING "TARNQUILL_NOTICES_FILE names no notices file: the program's npm package "
                  "carries LICENSE alone")
endif()

# What packaging/release_files.cmake packs them with.
if(TARNQUILL_NPM_PACKAGES)
  set(CPACK_TARNQUILL_NPM_PLATFORM "${TARNQUILL_NPM_PLATFORM}")
  set(CPACK_TARNQUILL_NPM_PACK_MODULE ${CMAKE_CURRENT_LIST_DIR}/pack.cmake)
  set(CPACK_TARNQUILL_STRIP "${CMAKE_STRIP}")
  set(CPACK_TARNQUILL_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_TARNQUILL_NOTICES "${TARNQUILL_NOTICES_FILE}")
endif()
