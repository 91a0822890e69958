# Builds the Python wheel from a copy of python/ in WORK_DIR, so that the source tree stays as it
# is: the package with LIBRARY inside it (stripped), and LICENSE_FILES in its .dist-info folder,
# for the platform tag PLATFORM. pip builds it with Debian's setuptools and wheel, offline.
# Two builds of one commit give the same bytes: every time in it is the commit's
# (SOURCE_DATE_EPOCH), every file's mode is 0644 and the umask 022, and the wheel's entries are
# sorted.
# Run with cmake -P and: PYTHON, PACKAGE_DIR, LIBRARY, STRIP, PLATFORM, VERSION, LICENSE_FILES,
# WHEEL, WORK_DIR, SOURCE_DIR, GIT, SOURCE_DATE_EPOCH_MODULE.
cmake_minimum_required(VERSION 3.21)

include(${SOURCE_DATE_EPOCH_MODULE})
source_date_epoch(epoch ${SOURCE_DIR} "${GIT}")

file(READ ${PACKAGE_DIR}/pyproject.toml pyproject)
string(REGEX MATCH "\nversion = \"([^\"]+)\"" version_line "${pyproject}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${PACKAGE_DIR}/pyproject.toml gives the package version "
                      "[${CMAKE_MATCH_1}], the project ${VERSION}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(stage ${WORK_DIR}/package)
file(MAKE_DIRECTORY ${stage})
foreach(part IN ITEMS pyproject.toml README.md build_in_copy.py src)
  file(COPY ${PACKAGE_DIR}/${part} DESTINATION ${stage} PATTERN __pycache__ EXCLUDE)
endforeach()

# The library under the name the package loads it by, beside the package's modules.
if(PLATFORM MATCHES "^win")
  set(library_name disc_image.dll)
else()
  string(REGEX MATCH "^[0-9]+" major "${VERSION}")
  set(library_name libdisc_image.so.${major})
endif()
# A stripped PE file is stamped with SOURCE_DATE_EPOCH.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                        ${STRIP} -o ${stage}/src/disc_image/${library_name} ${LIBRARY}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${STRIP} failed (${status}) on ${LIBRARY}: ${err}")
endif()

# The licence texts, at the top of the copy, where setuptools takes them from into .dist-info.
set(license_names "")
foreach(license IN LISTS LICENSE_FILES)
  get_filename_component(name ${license} NAME)
  if(name IN_LIST license_names OR name MATCHES "^(pyproject\\.toml|README\\.md|setup\\.cfg)$")
    message(FATAL_ERROR "${license}: the wheel already carries a file named ${name}")
  endif()
  file(COPY_FILE ${license} ${stage}/${name})
  list(APPEND license_names ${name})
endforeach()
list(JOIN license_names "\n    " license_lines)
# The platform tag (the package is Python alone, but holds a library for one platform), and the
# licence texts.
file(WRITE ${stage}/setup.cfg "[bdist_wheel]\npython_tag = py3\nplat_name = ${PLATFORM}\n\n"
                              "[metadata]\nlicense_files =\n    ${license_lines}\n")

file(GLOB_RECURSE staged LIST_DIRECTORIES true ${stage}/*)
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

set(dist ${WORK_DIR}/dist)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} PYTHONDONTWRITEBYTECODE=1
          PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 PIP_NO_CACHE_DIR=1
          sh -c "umask 022 && exec \"$@\"" sh
          ${PYTHON} -m pip wheel --quiet --no-build-isolation --no-index --no-deps
          --wheel-dir ${dist} ${stage}
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
get_filename_component(wheel_name ${WHEEL} NAME)
if(NOT status EQUAL 0 OR NOT EXISTS ${dist}/${wheel_name})
  file(GLOB made RELATIVE ${dist} ${dist}/*)
  message(FATAL_ERROR "pip wheel failed (${status}), making [${made}] and not ${wheel_name}:\n"
                      "${out}")
endif()
file(COPY_FILE ${dist}/${wheel_name} ${WHEEL})
