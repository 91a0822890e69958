# Packs @tarnquill/wasm into OUT_DIR with npm/pack.cmake, stamped with the commit's time
# (cmake/SourceDateEpoch.cmake), so that two builds of one commit give the same tarball. Run by
# the wasm build's npm_package target with cmake -P and: NPM, GIT (may be empty), SOURCE_DIR,
# VERSION, AUTHOR, PROGRAM_DIR, NOTICES, OUT_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.21)
include(${SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
include(${SOURCE_DIR}/npm/pack.cmake)
source_date_epoch(epoch "${SOURCE_DIR}" "${GIT}")
tarnquill_npm_pack_wasm(tarball OUT_DIR "${OUT_DIR}" WORK_DIR "${WORK_DIR}" NPM "${NPM}"
                        VERSION "${VERSION}" AUTHOR "${AUTHOR}" PROGRAM_DIR "${PROGRAM_DIR}"
                        SOURCE_DATE_EPOCH "${epoch}" LICENSE "${SOURCE_DIR}/LICENSE"
                        NOTICES "${NOTICES}")
message(STATUS "packed ${tarball}")
