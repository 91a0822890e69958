// SHA-1 (FIPS 180-4), which WIA and RVZ use to guard their headers, tables and groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace disc_image::detail {

constexpr std::size_t kSha1DigestSize = 20;
using Sha1Digest = std::array<unsigned char, kSha1DigestSize>;

// A digest built from pieces of any size, fed in order.
class Sha1 {
  public:
    static constexpr std::size_t kBlockSize = 64;

    Sha1();
    void update(const void* data, std::size_t size);
    // The digest of everything fed so far; the hasher must not be fed again afterwards.
    Sha1Digest finish();

  private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 5> state_;
    std::array<unsigned char, kBlockSize> pending_{};
    std::size_t pending_size_ = 0;
    // The message length in bytes; the padding states it in bits, modulo 2^64.
    std::uint64_t total_size_ = 0;
};

Sha1Digest sha1(const void* data, std::size_t size);

}  // namespace disc_image::detail
