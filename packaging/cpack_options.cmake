# Read by CPack for each generator: the Debian packages are laid out for /usr and made from
# their own components, the archive from the program's; the source archive is the tree.

# CPack's Debian generator stamps every entry, and strip the Windows program's PE header, with
# SOURCE_DATE_EPOCH when it is set: the commit's time, taken now, when the packages are made.
include(${CPACK_TARNQUILL_SOURCE_DATE_EPOCH_MODULE})
source_date_epoch(CPACK_TARNQUILL_SOURCE_DATE_EPOCH ${CPACK_TARNQUILL_SOURCE_DIR}
                  "${CPACK_TARNQUILL_GIT}")
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}")
# A zip entry's time is a local one: in UTC, the same time wherever the build runs.
set(ENV{TZ} UTC)

# A release build makes every file it lists, or stops, saying what to install.
if(NOT CPACK_INSTALLED_DIRECTORIES)
  include(${CPACK_TARNQUILL_SOURCE_DIR}/packaging/release_tools.cmake)
endif()

# Only the source archive copies folders of the tree.
if(CPACK_INSTALLED_DIRECTORIES)
  # A source archive is no release file of a build.
  unset(CPACK_PRE_BUILD_SCRIPTS)
  unset(CPACK_POST_BUILD_SCRIPTS)
  set(CPACK_INSTALL_SCRIPTS ${CPACK_TARNQUILL_SOURCE_DATE_EPOCH_SCRIPT})
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # Each package's description starts with its own synopsis, not the project's.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL debian_tarnquill debian_runtime debian_development)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build_dir};tarnquill;ALL;/")
  # dpkg-shlibdeps reads the dependencies of another architecture's binaries from that
  # architecture's installed packages, with that architecture's objdump.
  if(CPACK_TARNQUILL_DEBIAN_HOST_ARCH)
    set(ENV{DEB_HOST_ARCH} ${CPACK_TARNQUILL_DEBIAN_HOST_ARCH})
  endif()
endif()
