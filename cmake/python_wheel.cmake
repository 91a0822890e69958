# The Python package as a wheel that needs nothing installed, a release file beside the archive:
# disc_image-<version>-py3-none-<platform>.whl holds the package, the shared library it loads
# (with the codecs and the C++ runtime linked in, so that it imports only the C library, or on
# Windows only system DLLs) and the licence texts. Debian's setuptools and wheel build it
# (packaging/python_wheel.cmake), with no network.
#
# Only a self-contained build makes one: it links the codecs' archives. TARNQUILL_PYTHON_WHEEL is
# AUTO (a wheel where its tools are there), ON (a wheel, or no build) or OFF.
#
# TARNQUILL_WHEEL_LICENSE_FILES lists the licence texts the wheel carries besides the notices of
# its library (NOTICES-python_wheel.txt): each file is copied into the wheel's .dist-info folder
# under its own name.

set(TARNQUILL_PYTHON_WHEEL AUTO CACHE STRING "Build the Python wheel: AUTO, ON or OFF")
set_property(CACHE TARNQUILL_PYTHON_WHEEL PROPERTY STRINGS AUTO ON OFF)
set(TARNQUILL_WHEEL_LICENSE_FILES ${PROJECT_SOURCE_DIR}/LICENSE CACHE STRING
    "The licence texts the Python wheel carries in its .dist-info folder")
# Debian's libbz2.a is compiled for programs, not for a shared library:
# tests/build-wheel-codecs.sh compiles it again from Debian's source, position-independent.
set(TARNQUILL_WHEEL_CODECS ${PROJECT_SOURCE_DIR}/build/wheel-codecs CACHE PATH
    "Position-independent codec archives for the wheel (tests/build-wheel-codecs.sh)")

set(tarnquill_wheel_missing "")
if(NOT TARNQUILL_STATIC OR TARNQUILL_SANITIZE OR TARNQUILL_FUZZ)
  set(tarnquill_wheel_missing "a self-contained build without sanitizers (TARNQUILL_STATIC)")
elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(tarnquill_wheel_missing "an x86-64 target")
elseif(NOT WIN32 AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(tarnquill_wheel_missing "a Linux or Windows target")
endif()
if(NOT tarnquill_wheel_missing)
  # Debian's Python, whose setuptools and wheel are Debian's packages; never the target's.
  find_program(TARNQUILL_WHEEL_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
               DOC "Debian's Python 3, whose setuptools and wheel build the Python wheel")
  if(TARNQUILL_WHEEL_PYTHON)
    execute_process(COMMAND ${TARNQUILL_WHEEL_PYTHON} -c "import setuptools, wheel, pip"
                    RESULT_VARIABLE wheel_tools_status OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT TARNQUILL_WHEEL_PYTHON OR NOT wheel_tools_status EQUAL 0)
    set(tarnquill_wheel_missing "python3-setuptools, python3-wheel and python3-pip")
  elseif(NOT WIN32 AND NOT EXISTS ${TARNQUILL_WHEEL_CODECS}/BUILT-FROM)
    set(tarnquill_wheel_missing "the position-independent bzip2 in ${TARNQUILL_WHEEL_CODECS}")
  endif()
endif()
if(TARNQUILL_PYTHON_WHEEL STREQUAL "OFF")
  set(TARNQUILL_WHEEL_BUILT OFF)
elseif(NOT tarnquill_wheel_missing)
  set(TARNQUILL_WHEEL_BUILT ON)
elseif(TARNQUILL_PYTHON_WHEEL STREQUAL "ON")
  message(FATAL_ERROR "The Python wheel needs ${tarnquill_wheel_missing}: "
                      "run tests/install-deps.sh")
else()
  message(STATUS "No Python wheel: it needs ${tarnquill_wheel_missing}")
  set(TARNQUILL_WHEEL_BUILT OFF)
endif()

if(TARNQUILL_WHEEL_BUILT)
  if(WIN32)
    # disc_image.dll already links every codec and runtime statically.
    set(wheel_library_target disc_image_dll)
    set(wheel_platform win_amd64)
  else()
    # The library once more, as a shared library's own objects, linking what the program links
    # but bzip2's archive, which is replaced by the position-independent one.
    get_target_property(wheel_sources disc_image_objects SOURCES)
    add_library(disc_image_wheel SHARED ${wheel_sources})
    set_target_properties(disc_image_wheel PROPERTIES
      OUTPUT_NAME disc_image SUFFIX .so.${PROJECT_VERSION_MAJOR} DEFINE_SYMBOL disc_image_EXPORTS
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python-wheel/library
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(disc_image_wheel PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                        ${PROJECT_BINARY_DIR}/include
                                                        ${PROJECT_SOURCE_DIR}/src/disc_image)
    target_compile_features(disc_image_wheel PRIVATE cxx_std_17)
    list(TRANSFORM tarnquill_build_codecs REPLACE ".*/libbz2\\.a$"
         "${TARNQUILL_WHEEL_CODECS}/lib/libbz2.a" OUTPUT_VARIABLE wheel_codecs)
    target_include_directories(disc_image_wheel PRIVATE ${tarnquill_codec_headers})
    set(symbols ${PROJECT_SOURCE_DIR}/cmake/disc_image.map)
    target_link_libraries(disc_image_wheel PRIVATE ${wheel_codecs} tarnquill_build_flags
                                                   Threads::Threads)
    # Every symbol but the API stays inside, the C++ runtime's too, and nothing is left to find
    # at run time but the C library's.
    target_link_options(disc_image_wheel PRIVATE -static-libstdc++ -static-libgcc -Wl,-z,defs
                        -Wl,--version-script=${symbols})
    set_property(TARGET disc_image_wheel APPEND PROPERTY LINK_DEPENDS ${symbols})
    set(wheel_library_target disc_image_wheel)
    set(wheel_platform linux_x86_64)
  endif()

  # With the project's licence, the notices of the library inside the wheel: every library
  # its link took, with its licence texts (cmake/notices.cmake).
  include(${PROJECT_SOURCE_DIR}/cmake/notices.cmake)
  tarnquill_notices(python_wheel ${wheel_library_target})
  set(TARNQUILL_WHEEL_LICENSE_FILES ${TARNQUILL_WHEEL_LICENSE_FILES} ${TARNQUILL_NOTICES_python_wheel})

  set(TARNQUILL_WHEEL
      ${PROJECT_BINARY_DIR}/disc_image-${PROJECT_VERSION}-py3-none-${wheel_platform}.whl)
  file(GLOB_RECURSE wheel_package_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/src/*.py
       ${PROJECT_SOURCE_DIR}/python/src/*.typed)
  find_package(Git QUIET)
  add_custom_command(
    OUTPUT ${TARNQUILL_WHEEL}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${TARNQUILL_WHEEL_PYTHON}
            -DPACKAGE_DIR=${PROJECT_SOURCE_DIR}/python
            -DLIBRARY=$<TARGET_FILE:${wheel_library_target}>
            -DSTRIP=${CMAKE_STRIP} -DPLATFORM=${wheel_platform} -DVERSION=${PROJECT_VERSION}
            "-DLICENSE_FILES=${TARNQUILL_WHEEL_LICENSE_FILES}" -DWHEEL=${TARNQUILL_WHEEL}
            -DWORK_DIR=${PROJECT_BINARY_DIR}/python-wheel/work -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            "-DGIT=${GIT_EXECUTABLE}"
            -DSOURCE_DATE_EPOCH_MODULE=${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake
            -P ${PROJECT_SOURCE_DIR}/packaging/python_wheel.cmake
    DEPENDS ${wheel_library_target} ${wheel_package_files}
            ${PROJECT_SOURCE_DIR}/python/pyproject.toml ${PROJECT_SOURCE_DIR}/python/README.md ${PROJECT_SOURCE_DIR}/python/build_in_copy.py
            ${TARNQUILL_WHEEL_LICENSE_FILES} ${PROJECT_SOURCE_DIR}/packaging/python_wheel.cmake
    COMMENT "Building the Python wheel ${TARNQUILL_WHEEL}"
    VERBATIM)
  add_custom_target(python_wheel ALL DEPENDS ${TARNQUILL_WHEEL})
  # The notices are written by their own target first, never by two targets at once.
  add_dependencies(python_wheel notices_python_wheel)
  # Listed in SHA256SUMS with the packages (packaging/release_files.cmake).
  set(CPACK_TARNQUILL_WHEEL ${TARNQUILL_WHEEL})
endif()
