// Every failure the library names, each written once, for C99 and C++ alike. From these lists
// disc_image.h makes the C++ disc_image::Error, disc_image_c.h the C DISC_IMAGE_ERROR_*
// constants, and the library each failure's message; disc_image_c.h includes this header.
// Values never change; new failures take new values. The library's build rejects a value given
// twice, or one from 1000 on, where the C interface's own failures start.
#ifndef DISC_IMAGE_DISC_IMAGE_ERRORS_H
#define DISC_IMAGE_DISC_IMAGE_ERRORS_H

// clang-format off

// X(Name, NAME, value, "message") for each failure but those of WIA and RVZ: the C++
// disc_image::Error::Name and the C DISC_IMAGE_ERROR_NAME, their value, and the text that
// disc_image::message and disc_image_error_message give for it.
#define DISC_IMAGE_ERRORS(X)                                                                       \
    X(None, NONE, 0, "")                                                                           \
    X(SourceUnavailable, SOURCE_UNAVAILABLE, 1, "image source is unavailable")                     \
    /* The disc inside the image. */                                                               \
    X(DiscUnreadable, DISC_UNREADABLE, 2, "disc image is truncated or unreadable")                 \
    X(NotGameCubeDisc, NOT_GAMECUBE_DISC, 3,                                                       \
      "image does not contain a valid GameCube disc header")                                       \
    X(WrongGame, WRONG_GAME, 4, "disc is not Star Fox Assault (expected game ID GF7E01)")          \
    /* Images opened by path; a file's size is unreadable also when it is 0. */                    \
    X(FileSizeUnreadable, FILE_SIZE_UNREADABLE, 5, "cannot read image file size")                  \
    X(FileUnopenable, FILE_UNOPENABLE, 6, "cannot open image")                                     \
    /* The whole-disc digest. */                                                                   \
    X(DigestStopped, DIGEST_STOPPED, 7, "verification stopped")                                    \
    X(DigestProgressFailed, DIGEST_PROGRESS_FAILED, 9, "verification progress report failed")      \
    /* A container that states a disc larger than any disc. */                                     \
    X(DiscTooLarge, DISC_TOO_LARGE, 8, "disc image states a disc larger than any disc")            \
    /* Memory for what the image states could not be had. */                                       \
    X(OutOfMemory, OUT_OF_MEMORY, 10, "not enough memory to read the image")                       \
    /* The verdict of a verification that read the disc, or refused to. */                         \
    X(DiscIsNkit, DISC_IS_NKIT, 11, "disc is an NKit image, not a whole dump")                     \
    X(DiscSizeMismatch, DISC_SIZE_MISMATCH, 12, "disc size differs from the good dump")            \
    X(DiscNotGoodDump, DISC_NOT_GOOD_DUMP, 13, "disc does not match the good dump")                \
    /* A call on a Reader that a verification of it is using, from its progress callback. */     \
    X(ReaderBusy, READER_BUSY, 14, "image is in use by its verification")                          \
    /* The image's source failed a read that it should have served. */                            \
    X(ImageUnreadable, IMAGE_UNREADABLE, 15, "cannot read image")                                  \
    /* CISO containers. */                                                                         \
    X(CisoHeaderTruncated, CISO_HEADER_TRUNCATED, 100, "CISO header is truncated")                 \
    X(CisoHeaderUnreadable, CISO_HEADER_UNREADABLE, 101, "cannot read CISO header")                \
    X(CisoBlockSizeZero, CISO_BLOCK_SIZE_ZERO, 102, "CISO block size is zero")                     \
    X(CisoBlockMapInvalid, CISO_BLOCK_MAP_INVALID, 103,                                            \
      "CISO block map contains an invalid entry")                                                  \
    X(CisoBlockDataTruncated, CISO_BLOCK_DATA_TRUNCATED, 104, "CISO block data is truncated")      \
    /* GCZ containers. */                                                                          \
    X(GczHeaderTruncated, GCZ_HEADER_TRUNCATED, 200, "GCZ header is truncated")                    \
    X(GczBlockSizeZero, GCZ_BLOCK_SIZE_ZERO, 201, "GCZ block size is zero")                        \
    X(GczBlockSizeTooLarge, GCZ_BLOCK_SIZE_TOO_LARGE, 202, "GCZ block size is too large")          \
    X(GczBlockCountMismatch, GCZ_BLOCK_COUNT_MISMATCH, 203,                                        \
      "GCZ block count does not match the disc size")                                              \
    X(GczBlockTableTruncated, GCZ_BLOCK_TABLE_TRUNCATED, 204, "GCZ block table is truncated")      \
    X(GczBlockDataTruncated, GCZ_BLOCK_DATA_TRUNCATED, 205, "GCZ block data is truncated")         \
    X(GczBlockOutsideFile, GCZ_BLOCK_OUTSIDE_FILE, 206, "GCZ block is outside the file")           \
    X(GczBlockTooLarge, GCZ_BLOCK_TOO_LARGE, 207, "GCZ block is too large")                        \
    X(GczBlockChecksumMismatch, GCZ_BLOCK_CHECKSUM_MISMATCH, 208,                                  \
      "GCZ block checksum does not match")                                                         \
    X(GczBlockUndecodable, GCZ_BLOCK_UNDECODABLE, 209, "cannot decompress GCZ block")              \
    X(GczBlockLengthMismatch, GCZ_BLOCK_LENGTH_MISMATCH, 210,                                      \
      "GCZ block length does not match the block size")                                            \
    /* WDF containers. */                                                                          \
    X(WdfHeaderTruncated, WDF_HEADER_TRUNCATED, 300, "WDF header is truncated")                    \
    X(WdfHeaderUnreadable, WDF_HEADER_UNREADABLE, 301, "cannot read WDF header")                   \
    X(WdfMagicInvalid, WDF_MAGIC_INVALID, 302, "WDF magic is invalid")                             \
    X(WdfVersionUnsupported, WDF_VERSION_UNSUPPORTED, 303, "WDF version is not supported")         \
    X(WdfHeaderSizeInvalid, WDF_HEADER_SIZE_INVALID, 304, "WDF header size is invalid")            \
    X(WdfChunkTableTooLarge, WDF_CHUNK_TABLE_TOO_LARGE, 305, "WDF chunk table is too large")       \
    X(WdfChunkTableOutsideFile, WDF_CHUNK_TABLE_OUTSIDE_FILE, 306,                                 \
      "WDF chunk table is outside the file")                                                       \
    X(WdfChunkTableUnreadable, WDF_CHUNK_TABLE_UNREADABLE, 307, "cannot read WDF chunk table")     \
    X(WdfChunkTableMagicInvalid, WDF_CHUNK_TABLE_MAGIC_INVALID, 308,                               \
      "WDF chunk table magic is invalid")                                                          \
    X(WdfChunkOutsideFile, WDF_CHUNK_OUTSIDE_FILE, 309, "WDF chunk is outside the file")           \
    X(WdfChunkOutsideDisc, WDF_CHUNK_OUTSIDE_DISC, 310, "WDF chunk is outside the disc")           \
    X(WdfChunksOverlap, WDF_CHUNKS_OVERLAP, 311, "WDF chunks overlap")                             \
    /* WBFS files. */                                                                              \
    X(WbfsHeaderTruncated, WBFS_HEADER_TRUNCATED, 400, "WBFS header is truncated")                 \
    X(WbfsHeaderUnreadable, WBFS_HEADER_UNREADABLE, 401, "cannot read WBFS header")                \
    X(WbfsSectorSizeInvalid, WBFS_SECTOR_SIZE_INVALID, 402, "WBFS sector size is invalid")         \
    X(WbfsNoDisc, WBFS_NO_DISC, 403, "WBFS file holds no disc")                                    \
    X(WbfsBlockTableTruncated, WBFS_BLOCK_TABLE_TRUNCATED, 404, "WBFS block table is truncated")   \
    X(WbfsBlockTableUnreadable, WBFS_BLOCK_TABLE_UNREADABLE, 405, "cannot read WBFS block table")  \
    X(WbfsBlockOutsideFile, WBFS_BLOCK_OUTSIDE_FILE, 406, "WBFS block is outside the file")

// PAIR(X, Name, NAME, WIA value, RVZ value, "WIA message", "RVZ message") for each failure that
// WIA and its successor RVZ share, listed once for both containers: the row of GroupUndecodable
// is WIA's disc_image::Error::WiaGroupUndecodable (DISC_IMAGE_ERROR_WIA_GROUP_UNDECODABLE) and
// RVZ's RvzGroupUndecodable (DISC_IMAGE_ERROR_RVZ_GROUP_UNDECODABLE). X is handed to PAIR
// unchanged, for a PAIR that calls it, as DISC_IMAGE_WIA_AND_RVZ does.
#define DISC_IMAGE_WIA_RVZ_ERRORS(PAIR, X)                                                         \
    PAIR(X, Header1Truncated, HEADER1_TRUNCATED, 500, 600,                                         \
         "WIA header 1 is truncated", "RVZ header 1 is truncated")                                 \
    PAIR(X, Header1HashMismatch, HEADER1_HASH_MISMATCH, 501, 601,                                  \
         "WIA header 1 hash does not match", "RVZ header 1 hash does not match")                   \
    PAIR(X, VersionUnsupported, VERSION_UNSUPPORTED, 502, 602,                                     \
         "WIA version is not supported", "RVZ version is not supported")                           \
    PAIR(X, FileTruncated, FILE_TRUNCATED, 503, 603,                                               \
         "WIA file is truncated", "RVZ file is truncated")                                         \
    PAIR(X, Header2SizeInvalid, HEADER2_SIZE_INVALID, 504, 604,                                    \
         "WIA header 2 size is invalid", "RVZ header 2 size is invalid")                           \
    PAIR(X, Header2Truncated, HEADER2_TRUNCATED, 505, 605,                                         \
         "WIA header 2 is truncated", "RVZ header 2 is truncated")                                 \
    PAIR(X, Header2HashMismatch, HEADER2_HASH_MISMATCH, 506, 606,                                  \
         "WIA header 2 hash does not match", "RVZ header 2 hash does not match")                   \
    PAIR(X, DiscTypeUnsupported, DISC_TYPE_UNSUPPORTED, 507, 607,                                  \
         "WIA disc type is not supported", "RVZ disc type is not supported")                       \
    PAIR(X, CompressionUnsupported, COMPRESSION_UNSUPPORTED, 508, 608,                             \
         "WIA compression method is not supported", "RVZ compression method is not supported")     \
    PAIR(X, CompressorDataInvalid, COMPRESSOR_DATA_INVALID, 509, 609,                              \
         "WIA compressor data is invalid", "RVZ compressor data is invalid")                       \
    PAIR(X, ChunkSizeInvalid, CHUNK_SIZE_INVALID, 510, 610,                                        \
         "WIA chunk size is invalid", "RVZ chunk size is invalid")                                 \
    PAIR(X, DiscSizeInvalid, DISC_SIZE_INVALID, 511, 611,                                          \
         "WIA disc size is invalid", "RVZ disc size is invalid")                                   \
    PAIR(X, PartitionTableInvalid, PARTITION_TABLE_INVALID, 512, 612,                              \
         "WIA partition table is invalid", "RVZ partition table is invalid")                       \
    PAIR(X, PartitionTableHashMismatch, PARTITION_TABLE_HASH_MISMATCH, 513, 613,                   \
         "WIA partition table hash does not match", "RVZ partition table hash does not match")     \
    PAIR(X, RawDataTableTruncated, RAW_DATA_TABLE_TRUNCATED, 514, 614,                             \
         "WIA raw data table is truncated", "RVZ raw data table is truncated")                     \
    PAIR(X, RawDataTableUndecodable, RAW_DATA_TABLE_UNDECODABLE, 515, 615,                         \
         "cannot decompress WIA raw data table", "cannot decompress RVZ raw data table")           \
    PAIR(X, RawDataTableInvalid, RAW_DATA_TABLE_INVALID, 516, 616,                                 \
         "WIA raw data table is invalid", "RVZ raw data table is invalid")                         \
    PAIR(X, GroupTableTruncated, GROUP_TABLE_TRUNCATED, 517, 617,                                  \
         "WIA group table is truncated", "RVZ group table is truncated")                           \
    PAIR(X, GroupTableUndecodable, GROUP_TABLE_UNDECODABLE, 518, 618,                              \
         "cannot decompress WIA group table", "cannot decompress RVZ group table")                 \
    PAIR(X, GroupTruncated, GROUP_TRUNCATED, 519, 619,                                             \
         "WIA group is truncated", "RVZ group is truncated")                                       \
    PAIR(X, GroupUndecodable, GROUP_UNDECODABLE, 520, 620,                                         \
         "cannot decompress WIA group", "cannot decompress RVZ group")                             \
    PAIR(X, PartitionDataUnsupported, PARTITION_DATA_UNSUPPORTED, 521, 621,                        \
         "WIA Wii partition data is not supported", "RVZ Wii partition data is not supported")     \
    PAIR(X, GroupCountInvalid, GROUP_COUNT_INVALID, 522, 622,                                      \
         "WIA group count is invalid", "RVZ group count is invalid")

// X(Name, NAME, value, "message") for one PAIR row of DISC_IMAGE_WIA_RVZ_ERRORS: for WIA's error,
// then for RVZ's. The one place where their names are made.
#define DISC_IMAGE_WIA_AND_RVZ(X, failure, FAILURE, wia_value, rvz_value, wia_message,             \
                               rvz_message)                                                        \
    X(Wia##failure, WIA_##FAILURE, wia_value, wia_message)                                         \
    X(Rvz##failure, RVZ_##FAILURE, rvz_value, rvz_message)

// X(Name, NAME, value, "message") for every failure, those of WIA and RVZ included.
#define DISC_IMAGE_ALL_ERRORS(X)                                                                   \
    DISC_IMAGE_ERRORS(X)                                                                           \
    DISC_IMAGE_WIA_RVZ_ERRORS(DISC_IMAGE_WIA_AND_RVZ, X)

// clang-format on

#endif  // DISC_IMAGE_DISC_IMAGE_ERRORS_H
