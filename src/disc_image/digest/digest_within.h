// The whole-disc digest within a byte budget of the caller's choosing. `digest` is this with the
// library's budget of 240 MiB, the most it takes; tests give less, so that a few MiB of blocks
// already fill the ring or the pool and every reader waits for the hashing.
#pragma once

#include <cstdint>

#include "disc_image/disc_image.h"

namespace disc_image::detail {

bool digest_within(Reader& reader, const DigestOptions& options, std::uint64_t budget,
                   Digest& digest, Error& error) noexcept;

}  // namespace disc_image::detail
