# Holds the Linux wheel's library to its manylinux tag: the newest glibc symbol version that
# LIBRARY needs (objdump -T) must be GLIBC, the tag's, and no newer than LIMIT.
# Run with cmake -P and: OBJDUMP, LIBRARY, GLIBC, LIMIT.
cmake_minimum_required(VERSION 3.21)

execute_process(COMMAND ${OBJDUMP} -T ${LIBRARY} RESULT_VARIABLE status OUTPUT_VARIABLE symbols
                ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -T ${LIBRARY} failed (${status}): ${error}")
endif()
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" versions "${symbols}")
list(TRANSFORM versions REPLACE "^GLIBC_" "")
list(REMOVE_DUPLICATES versions)
set(newest 0)
foreach(version IN LISTS versions)
  if(version VERSION_GREATER newest)
    set(newest ${version})
  endif()
endforeach()
if(newest VERSION_GREATER LIMIT)
  message(FATAL_ERROR "${LIBRARY} needs GLIBC_${newest}, newer than the ${LIMIT} of Debian 11: "
                      "it cannot load there")
endif()
if(NOT newest VERSION_EQUAL GLIBC)
  message(FATAL_ERROR "${LIBRARY} needs glibc ${newest}, and its wheel's tag says ${GLIBC}: set "
                      "TARNQUILL_WHEEL_GLIBC in cmake/python_wheel.cmake to ${newest}")
endif()
