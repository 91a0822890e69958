# Run by CPack once it has installed a package's files into its staging folder, before it packs
# them (CPACK_PRE_BUILD_SCRIPTS). Every file already has the mode its install rule gives it, but
# a folder has the mode the builder's umask left; in a package every folder is 0755.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
# The staging folder itself is the archive's top folder.
foreach(path IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
