# Runs a command that writes a Python release file (packaging/python_dist.py) with
# SOURCE_DATE_EPOCH set to the commit's time (cmake/SourceDateEpoch.cmake), so that two builds of
# one commit give the same bytes, and with a umask of 022.
# Run with cmake -DSOURCE_DIR=... -DGIT=... -DMODULE=<SourceDateEpoch.cmake> -P <this> -- COMMAND...
cmake_minimum_required(VERSION 3.21)

include(${MODULE})
source_date_epoch(epoch ${SOURCE_DIR} "${GIT}")

set(command "")
set(after_separator OFF)
foreach(index RANGE 1 ${CMAKE_ARGC})
  if(index EQUAL CMAKE_ARGC)
    break()
  endif()
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(after_separator ON)
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} PYTHONDONTWRITEBYTECODE=1
                        sh -c "umask 022 && exec \"$@\"" sh ${command}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "[${command}] failed (${status})")
endif()
