# The Python package as its users take it, offline, with Debian's Python.
# - WHEEL, where the build makes one: the wheel's name, tags, contents and RECORD, and its
#   library, which must need nothing but the C library (on Windows, only system DLLs). Unless
#   WHEEL_ONLY: pip installs the wheel into a fresh virtual environment, on a machine where no
#   other disc_image library is to be found, and the README's example runs there; then into a
#   virtual environment that sees Debian's pytest (--system-site-packages), where the package's
#   tests run against the library inside it. A Linux wheel's tag must be the manylinux tag of the
#   newest glibc symbol version its library needs; with WHEEL_ROOT, the Debian 11 root that
#   tests/build-wheel-root.sh made, pip installs the wheel into a fresh virtual environment of
#   that system's Python there, offline, and the package's tests run in it
#   (packaging/in_wheel_root.sh, with ROOT_SOURCE_DIR and ROOT_BUILD_DIR, the folder that holds
#   WORK_DIR, the wheel, the images, the program and the stand-ins); there, a library that needs
#   a newer glibc (NEWER_GLIBC_LIBRARY) must fail to load with its own reason.
# - Else: pip installs the source folder PACKAGE_DIR with Debian's setuptools into a virtual
#   environment made with --system-site-packages, as the README says, which must leave nothing
#   in that folder; pytest runs the tests against a shared libdisc_image that `cmake --install`
#   put into a fresh prefix (LIBRARY this_build: install BUILD_DIR, a shared build; shared: first
#   build SOURCE_DIR anew with BUILD_SHARED_LIBS on), found through the dynamic loader's search
#   path; the README's example runs with the library named by DISC_IMAGE_LIBRARY instead.
# Run with cmake -P and: PYTHON, PACKAGE_DIR, EXAMPLE, IMAGES_DIR, SAMPLE_DIR, WORK_DIR, VERSION,
# PROGRAM (tarnquill, for verify's verdicts), OLD_LIBRARIES (stand-ins for older libraries);
# with a wheel WHEEL, PLATFORM, LICENSE_FILES (the notices last), READELF or OBJDUMP, WHEEL_ONLY,
# WHEEL_ROOT, ROOT_SOURCE_DIR, ROOT_BUILD_DIR, NEWER_GLIBC_LIBRARY; else LIBRARY,
# BUILD_DIR or SOURCE_DIR, GENERATOR, CXX_COMPILER, CONFIG.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/script_helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
# Nothing from the caller's environment chooses the library, and nothing writes bytecode.
set(clean_env ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1
              PIP_NO_INPUT=1 PIP_NO_CACHE_DIR=1 --unset=DISC_IMAGE_LIBRARY --unset=LD_LIBRARY_PATH
              --unset=PYTHONPATH --unset=PIP_FIND_LINKS --unset=PIP_INDEX_URL)
# The tests run from a copy, so that pytest writes nothing beside them in the source tree.
file(COPY ${PACKAGE_DIR}/tests DESTINATION ${WORK_DIR} PATTERN __pycache__ EXCLUDE)
set(test_env DISC_IMAGE_TEST_IMAGES=${IMAGES_DIR} DISC_IMAGE_EXPECTED_VERSION=${VERSION}
             TARNQUILL_PROGRAM=${PROGRAM} DISC_IMAGE_OLD_LIBRARIES=${OLD_LIBRARIES})

# pytest with `python` (a virtual environment's) on the copied tests, in ENV (NAME=value...).
function(run_pytest python)
  execute_process(
    COMMAND ${clean_env} ${test_env} ${ARGN} ${python} -m pytest -q -p no:cacheprovider
            ${WORK_DIR}/tests
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pytest failed (${status})")
  endif()
endfunction()

# A virtual environment of Debian's Python, with its own pip (from python3-venv, offline).
function(make_venv dir)
  run_step("python3 -m venv ${ARGN} ${dir}" ${clean_env} ${PYTHON} -m venv ${ARGN} ${dir})
endfunction()

if(WHEEL)
  # The example's steps take PROGRAM over.
  set(TARNQUILL ${PROGRAM})
  if(PLATFORM MATCHES "^win")
    set(library_name disc_image.dll)
  else()
    set(library_name libdisc_image.so.${major})
  endif()
  set(license_names "")
  foreach(license IN LISTS LICENSE_FILES)
    get_filename_component(name ${license} NAME)
    list(APPEND license_names ${name})
  endforeach()
  list(POP_BACK license_names notices_name)
  set(extracted ${WORK_DIR}/wheel-library)
  run_step("checking the wheel" ${clean_env} ${PYTHON} ${WORK_DIR}/tests/check_wheel.py ${WHEEL}
           ${VERSION} ${PLATFORM} ${library_name} ${extracted} ${notices_name} ${license_names})
  set(library ${extracted}/disc_image/${library_name})
  if(PLATFORM MATCHES "^win")
    execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DEXE=${library}
                            -P ${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the wheel's ${library_name} imports more than Windows has")
    endif()
    execute_process(COMMAND ${OBJDUMP} -p ${library} OUTPUT_VARIABLE listing)
    foreach(function IN ITEMS disc_image_version disc_image_open_concurrent_callbacks)
      if(NOT listing MATCHES "[ \t]${function}\n")
        message(FATAL_ERROR "the wheel's ${library_name} does not export ${function}")
      endif()
    endforeach()
  else()
    execute_process(COMMAND ${READELF} -d --wide ${library} OUTPUT_VARIABLE dynamic)
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" needed "${dynamic}")
    list(TRANSFORM needed REPLACE ".*\\[([^]]+)\\]$" "\\1")
    set(foreign ${needed})
    # libpthread is glibc's own before 2.34.
    list(FILTER foreign EXCLUDE REGEX
         "^(libc\\.so\\.6|libm\\.so\\.6|libpthread\\.so\\.0|ld-linux-x86-64\\.so\\.2)$")
    if(foreign OR dynamic MATCHES "R(UN)?PATH")
      message(FATAL_ERROR "the wheel's ${library_name} needs [${needed}] or a search path:\n"
                          "${dynamic}")
    endif()
    # The tag states the oldest glibc the library loads on: the newest symbol version it needs.
    execute_process(COMMAND ${OBJDUMP} -T ${library} OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" glibc_versions "${symbols}")
    set(newest 0)
    foreach(glibc IN LISTS glibc_versions)
      string(REPLACE "GLIBC_" "" glibc "${glibc}")
      if(glibc VERSION_GREATER newest)
        set(newest ${glibc})
      endif()
    endforeach()
    string(REPLACE "." "_" newest_tag "manylinux_${newest}_x86_64")
    if(NOT PLATFORM STREQUAL newest_tag OR newest VERSION_GREATER 2.31)
      message(FATAL_ERROR "the wheel's ${library_name} needs GLIBC_${newest}: its tag must be "
                          "${newest_tag} (at most manylinux_2_31), not ${PLATFORM}")
    endif()
  endif()
  if(WHEEL_ONLY)
    return()
  endif()

  # A machine without the library: only the wheel's is to be found.
  execute_process(COMMAND ${clean_env} ${PYTHON} -c
                  "import ctypes, sys; ctypes.CDLL(sys.argv[1])" ${library_name}
                  RESULT_VARIABLE found OUTPUT_QUIET ERROR_QUIET)
  if(found EQUAL 0)
    message(FATAL_ERROR "${library_name} is installed on this machine, so the test cannot show "
                        "that the wheel needs nothing installed")
  endif()

  set(fresh ${WORK_DIR}/fresh-venv)
  make_venv(${fresh})
  run_step("pip install the wheel into a fresh virtual environment" ${clean_env}
           ${fresh}/bin/python -m pip install --no-index --no-deps ${WHEEL})
  set(PROGRAM ${clean_env} ${fresh}/bin/python ${EXAMPLE})
  include(${CMAKE_CURRENT_LIST_DIR}/example_test.cmake)

  set(testing ${WORK_DIR}/testing-venv)
  make_venv(${testing} --system-site-packages)
  run_step("pip install the wheel beside Debian's pytest" ${clean_env}
           ${testing}/bin/python -m pip install --no-index --no-deps ${WHEEL})
  run_pytest(${testing}/bin/python DISC_IMAGE_EXPECT_BUNDLED=1)

  if(WHEEL_ROOT)
    # Inside the root, this build's folder is /tarnquill/build.
    set(paths WHEEL WORK_DIR IMAGES_DIR TARNQUILL OLD_LIBRARIES NEWER_GLIBC_LIBRARY)
    foreach(path IN LISTS paths)
      cmake_path(IS_PREFIX ROOT_BUILD_DIR "${${path}}" NORMALIZE inside)
      if(NOT inside)
        message(FATAL_ERROR "${${path}} is outside ${ROOT_BUILD_DIR}, which the root sees")
      endif()
      file(RELATIVE_PATH relative ${ROOT_BUILD_DIR} ${${path}})
      set(root_${path} /tarnquill/build/${relative})
    endforeach()
    set(root_venv ${root_WORK_DIR}/debian-11-venv)
    file(WRITE ${WORK_DIR}/debian-11.sh
"set -eu
export PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 PIP_NO_CACHE_DIR=1
python3 -m venv --system-site-packages ${root_venv}
${root_venv}/bin/python -m pip install --no-index --no-deps ${root_WHEEL}
cd ${root_WORK_DIR}
# A library that is there but needs a newer glibc: the package says why it does not load.
${root_venv}/bin/python - ${root_NEWER_GLIBC_LIBRARY} <<'CHECK'
import sys
from disc_image import _library
try:
    _library.load(environ={}, tried=[sys.argv[1], 'libdisc_image-not-there.so.2'])
except OSError as error:
    expected = f'({sys.argv[1]} exists but does not load: '
    if expected not in str(error) or \"version `GLIBC_2.36' not found\" not in str(error):
        sys.exit(f'the reason is lost: {error}')
else:
    sys.exit(f'{sys.argv[1]} loaded on Debian 11')
CHECK
DISC_IMAGE_TEST_IMAGES=${root_IMAGES_DIR} DISC_IMAGE_EXPECTED_VERSION=${VERSION} \\
TARNQUILL_PROGRAM=${root_TARNQUILL} DISC_IMAGE_OLD_LIBRARIES=${root_OLD_LIBRARIES} \\
DISC_IMAGE_EXPECT_BUNDLED=1 exec ${root_venv}/bin/python -m pytest -q -p no:cacheprovider \\
  ${root_WORK_DIR}/tests
")
    execute_process(
      COMMAND sh ${ROOT_SOURCE_DIR}/packaging/in_wheel_root.sh ${WHEEL_ROOT} ${ROOT_SOURCE_DIR}
              ${ROOT_BUILD_DIR} sh ${root_WORK_DIR}/debian-11.sh
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    message("${out}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the wheel in a fresh virtual environment of Debian 11 (${WHEEL_ROOT}) "
                          "failed (${status})")
    endif()
  endif()
  return()
endif()

set(prefix ${WORK_DIR}/prefix)
if(LIBRARY STREQUAL "shared")
  set(BUILD_DIR ${WORK_DIR}/build)
  run_step("configuring the shared build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
           -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_BUILD_TYPE=${CONFIG}"
           -DBUILD_SHARED_LIBS=ON -DTARNQUILL_STATIC=OFF -DBUILD_TESTING=OFF
           -DTARNQUILL_PYTHON_WHEEL=OFF)
  run_step("building the shared build" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()
run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_INSTALL_LIBDIR)
set(library_dir ${prefix}/${build_CMAKE_INSTALL_LIBDIR})
set(library ${library_dir}/libdisc_image.so.${major})
if(NOT EXISTS ${library})
  message(FATAL_ERROR "the install holds no ${library}")
endif()

# The README's commands: pip builds the source folder itself, with Debian's setuptools.
file(GLOB_RECURSE source_before LIST_DIRECTORIES true RELATIVE ${PACKAGE_DIR} ${PACKAGE_DIR}/*)
set(venv ${WORK_DIR}/venv)
make_venv(${venv} --system-site-packages)
run_step("pip install --no-build-isolation ${PACKAGE_DIR}" ${clean_env} ${venv}/bin/python -m pip
         install --no-build-isolation --no-index --no-deps ${PACKAGE_DIR})
file(GLOB_RECURSE source_after LIST_DIRECTORIES true RELATIVE ${PACKAGE_DIR} ${PACKAGE_DIR}/*)
expect_list("the files in ${PACKAGE_DIR} after pip installed it" "${source_after}"
            "${source_before}")

run_pytest(${venv}/bin/python LD_LIBRARY_PATH=${library_dir})

set(PROGRAM ${clean_env} DISC_IMAGE_LIBRARY=${library} ${venv}/bin/python ${EXAMPLE})
include(${CMAKE_CURRENT_LIST_DIR}/example_test.cmake)
