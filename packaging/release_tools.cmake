# Read by packaging/cpack_options.cmake before CPack makes any release file: stops the package
# step, naming the Debian packages to install, when a tool that one of this build's release files
# is made with is missing, or when this build could not make its Python wheel. A release build
# makes every file it lists, or none. The tools are looked for now, not when the build was
# configured, so that installing one needs no new configuration.

# Each tool: its name, then the Debian package that holds it.
set(tools "tar;tar" "gzip;gzip" "dpkg-query;dpkg")
# CPack reads this file under no policy of the project's: no IN_LIST.
list(FIND CPACK_TARNQUILL_GENERATORS DEB deb_index)
list(FIND CPACK_TARNQUILL_GENERATORS ZIP zip_index)
if(deb_index GREATER -1)
  # CPack's Debian generator reads each binary's kind with file, and dpkg-shlibdeps gives the
  # packages' dependencies.
  list(APPEND tools "file;file" "dpkg-shlibdeps;dpkg-dev")
endif()
if(zip_index GREATER -1)
  list(APPEND tools "zip;zip")
endif()

set(missing_tools "")
set(missing_packages "")
set(index 0)
list(LENGTH tools tool_fields)
while(index LESS tool_fields)
  list(GET tools ${index} tool)
  math(EXPR index "${index} + 1")
  list(GET tools ${index} package)
  math(EXPR index "${index} + 1")
  # Looked for on the path, as the shell finds a program.
  find_program(tarnquill_release_tool ${tool} PATHS ENV PATH NO_DEFAULT_PATH NO_CACHE)
  if(NOT tarnquill_release_tool)
    list(APPEND missing_tools "${tool} (Debian's ${package})")
    list(APPEND missing_packages ${package})
  endif()
  unset(tarnquill_release_tool)
endwhile()

set(reasons "")
if(missing_tools)
  list(JOIN missing_tools ", " missing_tools)
  list(JOIN missing_packages " " missing_packages)
  list(APPEND reasons "they are made with ${missing_tools}, which this machine lacks: install them (as root: apt install ${missing_packages}), or everything the release files need (as root: bash tests/install-deps.sh --package)")
endif()
if(CPACK_TARNQUILL_WHEEL_MISSING)
  list(APPEND reasons "this build made no Python wheel, one of them: it needs ${CPACK_TARNQUILL_WHEEL_MISSING} (as root: bash tests/install-deps.sh --package), then configure the build again")
endif()
if(reasons)
  list(JOIN reasons "; " reasons)
  message(FATAL_ERROR "cannot make the release files: ${reasons}")
endif()
