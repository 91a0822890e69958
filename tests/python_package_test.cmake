# The Python package as its users take it: pip installs it from a copy of python/ with no network
# (--no-build-isolation: Debian's setuptools builds it), then pytest runs its tests against a
# shared libdisc_image that `cmake --install` put into a fresh prefix, found through the dynamic
# loader's search path; the README's Python example runs with the library named by
# DISC_IMAGE_LIBRARY instead.
# Run with cmake -P and: PYTHON, LIBRARY (this_build: install BUILD_DIR, a shared build; shared:
# first build SOURCE_DIR anew with BUILD_SHARED_LIBS on), BUILD_DIR or SOURCE_DIR, PACKAGE_DIR,
# EXAMPLE, IMAGES_DIR, SAMPLE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, CONFIG, VERSION.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
if(LIBRARY STREQUAL "shared")
  set(BUILD_DIR ${WORK_DIR}/build)
  run_step("configuring the shared build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
           -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_BUILD_TYPE=${CONFIG}"
           -DBUILD_SHARED_LIBS=ON -DTARNQUILL_STATIC=OFF -DBUILD_TESTING=OFF)
  run_step("building the shared build" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()
run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_INSTALL_LIBDIR)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(library_dir ${prefix}/${build_CMAKE_INSTALL_LIBDIR})
set(library ${library_dir}/libdisc_image.so.${major})
if(NOT EXISTS ${library})
  message(FATAL_ERROR "the install holds no ${library}")
endif()

# pip builds in the folder it is given: a copy, so that the source tree stays as it is.
set(package ${WORK_DIR}/package)
file(COPY ${PACKAGE_DIR}/ DESTINATION ${package} PATTERN __pycache__ EXCLUDE)
set(site ${WORK_DIR}/site)
set(quiet_python ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1
                  --unset=DISC_IMAGE_LIBRARY)
run_step("pip install --no-build-isolation" ${quiet_python} ${PYTHON} -m pip install
         --no-build-isolation --no-index --no-deps --no-cache-dir --target ${site} ${package})

execute_process(
  COMMAND ${quiet_python} PYTHONPATH=${site} LD_LIBRARY_PATH=${library_dir}
          DISC_IMAGE_TEST_IMAGES=${IMAGES_DIR} DISC_IMAGE_EXPECTED_VERSION=${VERSION}
          ${PYTHON} -m pytest -q -p no:cacheprovider ${package}/tests
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pytest failed (${status})")
endif()

set(PROGRAM ${quiet_python} PYTHONPATH=${site} DISC_IMAGE_LIBRARY=${library} ${PYTHON} ${EXAMPLE})
include(${CMAKE_CURRENT_LIST_DIR}/example_test.cmake)
