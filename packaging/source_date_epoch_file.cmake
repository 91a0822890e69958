# Run by CPack while it gathers the source archive (CPACK_INSTALL_SCRIPTS): puts the file
# SOURCE_DATE_EPOCH at the archive's root, the commit's time that a build of the archive, which
# has no repository, takes for its release files (cmake/SourceDateEpoch.cmake).
set(epoch_file "${CMAKE_INSTALL_PREFIX}/SOURCE_DATE_EPOCH")
file(WRITE "${epoch_file}" "${CPACK_TARNQUILL_SOURCE_DATE_EPOCH}\n")
file(CHMOD "${epoch_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
