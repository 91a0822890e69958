# tarnquill_notices(<name> <target>...): the notices file of the binaries <target>..., which a
# release file that holds them ships beside them: every library whose code their links took, with
# the files it came from and its licence texts. It is
# ${PROJECT_BINARY_DIR}/notices/NOTICES-<name>.txt, named by the variable TARNQUILL_NOTICES_<name> (and the targets' link maps by
# TARNQUILL_NOTICES_<name>_MAPS) and made by the target notices_<name> (part of ALL) whenever one
# of the targets is linked again.
#
# What was linked comes from the linker itself: each target writes its link map to
# notices/<target>.map, and packaging/write_notices.cmake reads from the map which archive members
# and objects went in. A library's licence is its Debian package's copyright file; one that this
# build made from a Debian source package (the Windows codecs) has it in the prefix it was built
# into, in share/doc/<source package>/ (tests/build-windows-codecs.sh).
set(TARNQUILL_NOTICES_DIR ${PROJECT_BINARY_DIR}/notices)
file(MAKE_DIRECTORY ${TARNQUILL_NOTICES_DIR})

# tarnquill_link_map(<target> <out>): has the linker write the map of <target>, at the path <out>
# is set to, notices/<target>.map.
function(tarnquill_link_map target out)
  set(map ${TARNQUILL_NOTICES_DIR}/${target}.map)
  get_target_property(options ${target} LINK_OPTIONS)
  if(NOT "-Wl,-Map=${map}" IN_LIST options)
    target_link_options(${target} PRIVATE -Wl,-Map=${map})
  endif()
  set(${out} ${map} PARENT_SCOPE)
endfunction()

function(tarnquill_notices name)
  set(notices ${TARNQUILL_NOTICES_DIR}/NOTICES-${name}.txt)
  set(maps "")
  set(binaries "")
  foreach(target IN LISTS ARGN)
    tarnquill_link_map(${target} map)
    list(APPEND maps ${map})
    list(APPEND binaries $<TARGET_FILE_NAME:${target}>)
  endforeach()
  set(prefixes "")
  if(TARNQUILL_WINDOWS_CODECS)
    set(prefixes ${TARNQUILL_WINDOWS_CODECS})
  endif()
  set(settings ${TARNQUILL_NOTICES_DIR}/NOTICES-${name}.cmake)
  file(GENERATE OUTPUT ${settings} CONTENT
"set(NOTICES [[${notices}]])
set(MAPS [[${maps}]])
set(BINARIES [[${binaries}]])
set(PROJECT [[${PROJECT_NAME} ${PROJECT_VERSION}]])
set(SYSTEM [[${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}]])
set(BUILD_DIR [[${PROJECT_BINARY_DIR}]])
set(PREFIXES [[${prefixes}]])
")
  set(script ${PROJECT_SOURCE_DIR}/packaging/write_notices.cmake)
  list(JOIN ARGN ", " target_names)
  add_custom_command(
    OUTPUT ${notices}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -P ${script}
    DEPENDS ${ARGN} ${script} ${settings}
    COMMENT "Listing the libraries linked into ${target_names} with their licences"
    VERBATIM)
  add_custom_target(notices_${name} ALL DEPENDS ${notices})
  set(TARNQUILL_NOTICES_${name} ${notices} PARENT_SCOPE)
  set(TARNQUILL_NOTICES_${name}_MAPS ${maps} PARENT_SCOPE)
endfunction()
