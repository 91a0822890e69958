// Every message the library gives, each written once, in the order the checks run.
#include "disc_image/disc_image.h"

namespace disc_image {

const char* message(Error error) {
    switch (error) {
        case Error::None:
            return "";
        case Error::SourceUnavailable:
            return "image source is unavailable";
        case Error::CisoHeaderTruncated:
            return "CISO header is truncated";
        case Error::CisoHeaderUnreadable:
            return "cannot read CISO header";
        case Error::CisoBlockSizeZero:
            return "CISO block size is zero";
        case Error::CisoBlockMapInvalid:
            return "CISO block map contains an invalid entry";
        case Error::CisoBlockDataTruncated:
            return "CISO block data is truncated";
        case Error::GczHeaderTruncated:
            return "GCZ header is truncated";
        case Error::GczBlockSizeZero:
            return "GCZ block size is zero";
        case Error::GczBlockSizeTooLarge:
            return "GCZ block size is too large";
        case Error::GczBlockCountMismatch:
            return "GCZ block count does not match the disc size";
        case Error::GczBlockTableTruncated:
            return "GCZ block table is truncated";
        case Error::GczBlockDataTruncated:
            return "GCZ block data is truncated";
        case Error::GczBlockOutsideFile:
            return "GCZ block is outside the file";
        case Error::GczBlockTooLarge:
            return "GCZ block is too large";
        case Error::GczBlockChecksumMismatch:
            return "GCZ block checksum does not match";
        case Error::GczBlockUndecodable:
            return "cannot decompress GCZ block";
        case Error::GczBlockLengthMismatch:
            return "GCZ block length does not match the block size";
        case Error::WdfHeaderTruncated:
            return "WDF header is truncated";
        case Error::WdfHeaderUnreadable:
            return "cannot read WDF header";
        case Error::WdfMagicInvalid:
            return "WDF magic is invalid";
        case Error::WdfVersionUnsupported:
            return "WDF version is not supported";
        case Error::WdfHeaderSizeInvalid:
            return "WDF header size is invalid";
        case Error::WdfChunkTableTooLarge:
            return "WDF chunk table is too large";
        case Error::WdfChunkTableOutsideFile:
            return "WDF chunk table is outside the file";
        case Error::WdfChunkTableUnreadable:
            return "cannot read WDF chunk table";
        case Error::WdfChunkTableMagicInvalid:
            return "WDF chunk table magic is invalid";
        case Error::WdfChunkOutsideFile:
            return "WDF chunk is outside the file";
        case Error::WdfChunkOutsideDisc:
            return "WDF chunk is outside the disc";
        case Error::WdfChunksOverlap:
            return "WDF chunks overlap";
        case Error::WbfsHeaderTruncated:
            return "WBFS header is truncated";
        case Error::WbfsHeaderUnreadable:
            return "cannot read WBFS header";
        case Error::WbfsSectorSizeInvalid:
            return "WBFS sector size is invalid";
        case Error::WbfsNoDisc:
            return "WBFS file holds no disc";
        case Error::WbfsBlockTableTruncated:
            return "WBFS block table is truncated";
        case Error::WbfsBlockTableUnreadable:
            return "cannot read WBFS block table";
        case Error::WbfsBlockOutsideFile:
            return "WBFS block is outside the file";
        case Error::WiaHeader1Truncated:
            return "WIA header 1 is truncated";
        case Error::WiaHeader1HashMismatch:
            return "WIA header 1 hash does not match";
        case Error::WiaVersionUnsupported:
            return "WIA version is not supported";
        case Error::WiaFileTruncated:
            return "WIA file is truncated";
        case Error::WiaHeader2SizeInvalid:
            return "WIA header 2 size is invalid";
        case Error::WiaHeader2Truncated:
            return "WIA header 2 is truncated";
        case Error::WiaHeader2HashMismatch:
            return "WIA header 2 hash does not match";
        case Error::WiaDiscTypeUnsupported:
            return "WIA disc type is not supported";
        case Error::WiaCompressionUnsupported:
            return "WIA compression method is not supported";
        case Error::WiaCompressorDataInvalid:
            return "WIA compressor data is invalid";
        case Error::WiaChunkSizeInvalid:
            return "WIA chunk size is invalid";
        case Error::WiaDiscSizeInvalid:
            return "WIA disc size is invalid";
        case Error::WiaPartitionTableInvalid:
            return "WIA partition table is invalid";
        case Error::WiaPartitionTableHashMismatch:
            return "WIA partition table hash does not match";
        case Error::WiaRawDataTableTruncated:
            return "WIA raw data table is truncated";
        case Error::WiaRawDataTableUndecodable:
            return "cannot decompress WIA raw data table";
        case Error::WiaRawDataTableInvalid:
            return "WIA raw data table is invalid";
        case Error::WiaGroupTableTruncated:
            return "WIA group table is truncated";
        case Error::WiaGroupTableUndecodable:
            return "cannot decompress WIA group table";
        case Error::WiaGroupTruncated:
            return "WIA group is truncated";
        case Error::WiaGroupUndecodable:
            return "cannot decompress WIA group";
        case Error::WiaPartitionDataUnsupported:
            return "WIA Wii partition data is not supported";
        case Error::RvzHeader1Truncated:
            return "RVZ header 1 is truncated";
        case Error::RvzHeader1HashMismatch:
            return "RVZ header 1 hash does not match";
        case Error::RvzVersionUnsupported:
            return "RVZ version is not supported";
        case Error::RvzFileTruncated:
            return "RVZ file is truncated";
        case Error::RvzHeader2SizeInvalid:
            return "RVZ header 2 size is invalid";
        case Error::RvzHeader2Truncated:
            return "RVZ header 2 is truncated";
        case Error::RvzHeader2HashMismatch:
            return "RVZ header 2 hash does not match";
        case Error::RvzDiscTypeUnsupported:
            return "RVZ disc type is not supported";
        case Error::RvzCompressionUnsupported:
            return "RVZ compression method is not supported";
        case Error::RvzCompressorDataInvalid:
            return "RVZ compressor data is invalid";
        case Error::RvzChunkSizeInvalid:
            return "RVZ chunk size is invalid";
        case Error::RvzDiscSizeInvalid:
            return "RVZ disc size is invalid";
        case Error::RvzPartitionTableInvalid:
            return "RVZ partition table is invalid";
        case Error::RvzPartitionTableHashMismatch:
            return "RVZ partition table hash does not match";
        case Error::RvzRawDataTableTruncated:
            return "RVZ raw data table is truncated";
        case Error::RvzRawDataTableUndecodable:
            return "cannot decompress RVZ raw data table";
        case Error::RvzRawDataTableInvalid:
            return "RVZ raw data table is invalid";
        case Error::RvzGroupTableTruncated:
            return "RVZ group table is truncated";
        case Error::RvzGroupTableUndecodable:
            return "cannot decompress RVZ group table";
        case Error::RvzGroupTruncated:
            return "RVZ group is truncated";
        case Error::RvzGroupUndecodable:
            return "cannot decompress RVZ group";
        case Error::RvzPartitionDataUnsupported:
            return "RVZ Wii partition data is not supported";
        case Error::WiaGroupCountInvalid:
            return "WIA group count is invalid";
        case Error::RvzGroupCountInvalid:
            return "RVZ group count is invalid";
        case Error::DiscUnreadable:
            return "disc image is truncated or unreadable";
        case Error::NotGameCubeDisc:
            return "image does not contain a valid GameCube disc header";
        case Error::WrongGame:
            return "disc is not Star Fox Assault (expected game ID GF7E01)";
        case Error::FileSizeUnreadable:
            return "cannot read image file size";
        case Error::FileUnopenable:
            return "cannot open image";
        case Error::OutOfMemory:
            return "not enough memory to read the image";
        case Error::DigestStopped:
            return "verification stopped";
        case Error::DigestProgressFailed:
            return "verification progress report failed";
        case Error::DiscTooLarge:
            return "disc image states a disc larger than any disc";
    }
    // A value from a later version names a failure all the same.
    return message(Error::DiscUnreadable);
}

}  // namespace disc_image
