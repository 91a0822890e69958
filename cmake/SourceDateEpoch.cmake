# Defines TARNQUILL_SOURCE_DATE_EPOCH: the time, in seconds since 1970 UTC, that release files
# record wherever they must record one. It is the commit's time, never the build's, so two builds
# of one commit give the same bytes. It comes from the first of:
#   1. the SOURCE_DATE_EPOCH environment variable, the reproducible-builds convention;
#   2. the last commit, when the source root is the top of a git work tree;
#   3. the file SOURCE_DATE_EPOCH at the source root, which a source archive carries in place of
#      the repository (packaging/source_date_epoch_file.cmake writes it there);
#   4. failing all three, with a warning, the date of the top-level CMakeLists.txt.
# include() it after project().

set(TARNQUILL_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TARNQUILL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(epoch_origin "the environment")
endif()

if(TARNQUILL_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # A source archive unpacked inside some other repository must not take that one's date.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND EXISTS "${top}")
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_root)
    endif()
    if(status EQUAL 0 AND top STREQUAL source_root)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status
                      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0)
        set(TARNQUILL_SOURCE_DATE_EPOCH "${commit_time}")
        set(epoch_origin "the last commit")
        # Every commit and checkout appends to HEAD's log, so a new commit reconfigures.
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_log
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(EXISTS "${head_log}")
          set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
        endif()
      endif()
    endif()
  endif()
endif()

if(TARNQUILL_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH TARNQUILL_SOURCE_DATE_EPOCH LIMIT_COUNT 1)
  set(epoch_origin "${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                   ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
endif()

if(TARNQUILL_SOURCE_DATE_EPOCH STREQUAL "")
  # A tree with none of them (an export without the file) still builds, from its files' dates.
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt TARNQUILL_SOURCE_DATE_EPOCH "%s" UTC)
  set(epoch_origin "the date of ${PROJECT_SOURCE_DIR}/CMakeLists.txt")
  message(WARNING "No SOURCE_DATE_EPOCH, git work tree or SOURCE_DATE_EPOCH file: release files "
                  "take the date of CMakeLists.txt")
endif()
if(NOT TARNQUILL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "The source date from ${epoch_origin} is [${TARNQUILL_SOURCE_DATE_EPOCH}], "
                      "not a number of seconds since 1970")
endif()
message(STATUS "Source date: ${TARNQUILL_SOURCE_DATE_EPOCH} (from ${epoch_origin})")
unset(epoch_origin)
