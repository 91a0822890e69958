// The known good dumps, held here and nowhere else, and the comparison of a digest with them.
#include <algorithm>
#include <iterator>

#include "disc_image/disc_image.h"

namespace disc_image {
namespace {

// Redump's GameCube datafile, 2024-12-01 edition.
constexpr KnownDump kGoodDumps[] = {
    {"GF7E01",
     "Star Fox - Assault (USA)",
     1459978240,
     0x07166d23,
     {0x99, 0x2e, 0x00, 0xb7, 0xdf, 0x19, 0x60, 0xd4, 0xca, 0x03, 0xc7, 0x68, 0x01, 0x50, 0x2f,
      0x91},
     {0x06, 0x53, 0x41, 0xb8, 0x57, 0x5a, 0xde, 0xa0, 0x0f, 0xd0,
      0xa7, 0x5e, 0x38, 0x9f, 0x13, 0x5d, 0x32, 0x84, 0x04, 0x23}},
};

}  // namespace

KnownDumps known_good_dumps() noexcept {
    return {kGoodDumps, std::size(kGoodDumps)};
}

const KnownDump* find_dump(const Digest& digest, KnownDumps dumps) noexcept {
    const auto matches = [&digest](const KnownDump& dump) {
        return dump.size == digest.size && dump.crc32 == digest.crc32 && dump.sha1 == digest.sha1 &&
               (!digest.has_md5 || dump.md5 == digest.md5);
    };
    const KnownDump* found = std::find_if(dumps.begin(), dumps.end(), matches);
    return found == dumps.end() ? nullptr : found;
}

}  // namespace disc_image
