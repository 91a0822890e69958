# The codecs that containers compress a disc with: zlib, bzip2, liblzma and zstd, and nettle, whose
# SHA-1 and MD5 hash the whole disc (zlib gives its CRC-32), reached through one interface target,
# tarnquill_codecs, which disc_image links. Debian's -dev packages serve the Linux builds; the
# Windows build takes zlib from libz-mingw-w64-dev and the other four from the prefix that
# tests/build-windows-codecs.sh builds from Debian's source packages.
#
# A program linked statically takes the codecs' archives; a shared libdisc_image links the
# system's shared codecs, as Debian prefers. A static libdisc_image passes the codecs on to
# whatever links it: its installed CMake package finds them again (cmake/disc_image-config.cmake)
# and its pkg-config file declares them.

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(TARNQUILL_WINDOWS_CODECS ${PROJECT_SOURCE_DIR}/build/windows-codecs CACHE PATH
      "Static MinGW-w64 builds of zstd, liblzma and bzip2 (made by tests/build-windows-codecs.sh)")
  if(NOT EXISTS ${TARNQUILL_WINDOWS_CODECS}/BUILT-FROM)
    message(FATAL_ERROR "no Windows codecs in ${TARNQUILL_WINDOWS_CODECS}: run tests/install-deps.sh")
  endif()
  # Appended: the toolchain's MinGW root stays, and so does a root given on the command line.
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARNQUILL_WINDOWS_CODECS})
endif()

# Windows programs here are all self-contained (the test programs link -static too).
if(TARNQUILL_STATIC OR WIN32)
  set(tarnquill_static_codecs ON)
else()
  set(tarnquill_static_codecs OFF)
endif()

set(tarnquill_saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
if(tarnquill_static_codecs)
  set(ZLIB_USE_STATIC_LIBS ON)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(zstd CONFIG REQUIRED)
# nettle has no CMake package: its header and its library.
find_path(TARNQUILL_NETTLE_INCLUDE_DIR nettle/sha1.h DOC "nettle's headers (nettle-dev)")
find_library(TARNQUILL_NETTLE_LIBRARY nettle DOC "nettle's library (nettle-dev)")
set(CMAKE_FIND_LIBRARY_SUFFIXES ${tarnquill_saved_suffixes})
if(NOT TARNQUILL_NETTLE_INCLUDE_DIR OR NOT TARNQUILL_NETTLE_LIBRARY)
  message(FATAL_ERROR "nettle is not installed: run tests/install-deps.sh")
endif()
add_library(tarnquill_nettle UNKNOWN IMPORTED)
set_target_properties(tarnquill_nettle PROPERTIES IMPORTED_LOCATION ${TARNQUILL_NETTLE_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${TARNQUILL_NETTLE_INCLUDE_DIR})

add_library(tarnquill_codecs INTERFACE)
if(tarnquill_static_codecs OR NOT TARGET zstd::libzstd_shared)
  set(tarnquill_zstd zstd::libzstd_static)
else()
  set(tarnquill_zstd zstd::libzstd_shared)
endif()
# Installed, the names stay and the consumer's own find_package calls say what they mean there.
target_link_libraries(tarnquill_codecs INTERFACE ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA
                      $<BUILD_INTERFACE:${tarnquill_zstd}> $<INSTALL_INTERFACE:disc_image::zstd>
                      $<BUILD_INTERFACE:tarnquill_nettle> $<INSTALL_INTERFACE:disc_image::nettle>)
if(WIN32)
  # liblzma's header declares its functions imported from a DLL unless told otherwise.
  target_compile_definitions(tarnquill_codecs INTERFACE LZMA_API_STATIC)
endif()
set_target_properties(tarnquill_codecs PROPERTIES EXPORT_NAME codecs)
