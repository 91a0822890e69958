# The codecs that containers compress a disc with: zlib, bzip2, liblzma and zstd, and OpenSSL's
# libcrypto, whose SHA-1 and MD5 guard WIA's and RVZ's headers and hash the whole disc (zlib gives
# its CRC-32). Debian's -dev packages serve the Linux builds; the Windows build takes zlib from
# libz-mingw-w64-dev and the other four from the prefix that tests/build-windows-codecs.sh builds
# from Debian's source packages. Two interface targets reach them:
# - tarnquill_shared_codecs, which a shared libdisc_image links: the system's shared codecs, as
#   Debian prefers (an archive compiled for executables cannot go into a shared object);
# - tarnquill_codecs, which the static libdisc_image, this project's programs and its tests
#   link: the codecs' archives when the program is self-contained, else the shared ones.
#   Installed with the static library, it names the codecs for the program that links it: the
#   library's CMake package finds them again (cmake/disc_image-config.cmake) and its pkg-config
#   file declares them.

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(TARNQUILL_WINDOWS_CODECS ${PROJECT_SOURCE_DIR}/build/windows-codecs CACHE PATH
      "Static MinGW-w64 zstd, liblzma, bzip2 and libcrypto (made by tests/build-windows-codecs.sh)")
  if(NOT EXISTS ${TARNQUILL_WINDOWS_CODECS}/BUILT-FROM)
    message(FATAL_ERROR "no Windows codecs in ${TARNQUILL_WINDOWS_CODECS}: run tests/install-deps.sh")
  endif()
  # Appended: the toolchain's MinGW root stays, and so does a root given on the command line.
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARNQUILL_WINDOWS_CODECS})
endif()

# Windows programs here are all self-contained (the test programs link -static too), and so is
# every library: there are only the archives.
# A build folder that version 2.2 configured holds the codecs' archives under the names the
# shared libraries are found by; a shared library cannot link them, so they are found again.
if(NOT WIN32)
  foreach(variable IN ITEMS ZLIB_LIBRARY_RELEASE BZIP2_LIBRARY_RELEASE LIBLZMA_LIBRARY_RELEASE)
    if(${variable} MATCHES "\\.a$")
      unset(${variable} CACHE)
    endif()
  endforeach()
endif()
set(tarnquill_saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS ON)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${tarnquill_saved_suffixes})

if(WIN32 OR NOT TARGET zstd::libzstd_shared)
  set(tarnquill_zstd zstd::libzstd_static)
else()
  set(tarnquill_zstd zstd::libzstd_shared)
endif()
add_library(tarnquill_shared_codecs INTERFACE)
target_link_libraries(tarnquill_shared_codecs INTERFACE ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA
                      ${tarnquill_zstd} OpenSSL::Crypto)

# A self-contained Linux program takes the archives that the same -dev packages ship beside the
# shared libraries.
set(tarnquill_build_codecs tarnquill_shared_codecs)
if(TARNQUILL_STATIC AND NOT WIN32)
  set(tarnquill_build_codecs "")
  foreach(archive IN ITEMS libz.a libbz2.a liblzma.a libcrypto.a)
    string(MAKE_C_IDENTIFIER "TARNQUILL_${archive}" variable)
    string(TOUPPER "${variable}" variable)
    find_library(${variable} NAMES ${archive} DOC "The ${archive} a self-contained program links")
    if(NOT ${variable})
      message(FATAL_ERROR "${archive} not found: run tests/install-deps.sh")
    endif()
    list(APPEND tarnquill_build_codecs ${${variable}})
  endforeach()
  list(APPEND tarnquill_build_codecs zstd::libzstd_static)
  set(tarnquill_codec_headers ${ZLIB_INCLUDE_DIRS} ${BZIP2_INCLUDE_DIR} ${LIBLZMA_INCLUDE_DIRS}
                              ${OPENSSL_INCLUDE_DIR})
endif()

add_library(tarnquill_codecs INTERFACE)
# Installed, the names stay and the consumer's own find_package calls say what they mean there.
target_link_libraries(tarnquill_codecs INTERFACE
                      "$<BUILD_INTERFACE:${tarnquill_build_codecs}>"
                      "$<INSTALL_INTERFACE:ZLIB::ZLIB;BZip2::BZip2;LibLZMA::LibLZMA;disc_image::zstd;OpenSSL::Crypto>")
if(tarnquill_codec_headers)
  target_include_directories(tarnquill_codecs INTERFACE "$<BUILD_INTERFACE:${tarnquill_codec_headers}>")
endif()
if(WIN32)
  # liblzma's header declares its functions imported from a DLL unless told otherwise.
  target_compile_definitions(tarnquill_shared_codecs INTERFACE LZMA_API_STATIC)
  target_compile_definitions(tarnquill_codecs INTERFACE LZMA_API_STATIC)
endif()
set_target_properties(tarnquill_codecs PROPERTIES EXPORT_NAME codecs)
