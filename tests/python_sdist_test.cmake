# The Python source distribution as pip takes it where no wheel fits, offline, with Debian's
# Python, setuptools and wheel: its name and metadata (PKG-INFO, version 2.4, the package's MIT
# licence as an SPDX expression), then pip installs it into a fresh virtual environment
# (--system-site-packages, for Debian's setuptools, wheel and pytest; --no-index and
# --no-build-isolation, so nothing is fetched), which builds the library from its library/
# folder with CMake and puts it inside the package; the package's tests run against that
# library, found inside the package.
# Run with cmake -P and: PYTHON, SDIST, VERSION, PACKAGE_DIR, IMAGES_DIR, PROGRAM, OLD_LIBRARIES,
# WORK_DIR.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(clean_env ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1
              PIP_NO_INPUT=1 PIP_NO_CACHE_DIR=1 --unset=DISC_IMAGE_LIBRARY --unset=LD_LIBRARY_PATH
              --unset=PYTHONPATH --unset=PIP_FIND_LINKS --unset=PIP_INDEX_URL)

get_filename_component(name ${SDIST} NAME)
if(NOT name STREQUAL "disc_image-${VERSION}.tar.gz")
  message(FATAL_ERROR "the source distribution is named ${name}")
endif()
file(ARCHIVE_EXTRACT INPUT ${SDIST} DESTINATION ${WORK_DIR}/extracted PATTERNS */PKG-INFO)
file(READ ${WORK_DIR}/extracted/disc_image-${VERSION}/PKG-INFO pkg_info)
foreach(field IN ITEMS "Metadata-Version: 2.4" "Name: disc-image" "Version: ${VERSION}"
                       "License-Expression: MIT" "License-File: LICENSE" "Requires-Python: >=3.9")
  if(NOT pkg_info MATCHES "(^|\n)${field}\n")
    message(FATAL_ERROR "the source distribution's PKG-INFO says no [${field}]:\n${pkg_info}")
  endif()
endforeach()

set(venv ${WORK_DIR}/venv)
run_step("python3 -m venv --system-site-packages" ${clean_env} ${PYTHON} -m venv
         --system-site-packages ${venv})
run_step("pip install ${name}, built offline" ${clean_env} ${venv}/bin/python -m pip install
         --no-index --no-build-isolation --no-deps ${SDIST})

file(COPY ${PACKAGE_DIR}/tests DESTINATION ${WORK_DIR} PATTERN __pycache__ EXCLUDE)
execute_process(
  COMMAND ${clean_env} DISC_IMAGE_TEST_IMAGES=${IMAGES_DIR} DISC_IMAGE_EXPECTED_VERSION=${VERSION}
          TARNQUILL_PROGRAM=${PROGRAM} DISC_IMAGE_OLD_LIBRARIES=${OLD_LIBRARIES}
          DISC_IMAGE_EXPECT_BUNDLED=1 ${venv}/bin/python -m pytest -q -p no:cacheprovider
          ${WORK_DIR}/tests
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pytest failed (${status}) against the library the source distribution built")
endif()
