#include "codecs/sha1.h"

#include <algorithm>
#include <cstring>

#include "reader/bytes.h"

namespace disc_image::detail {
namespace {

constexpr std::array<std::uint32_t, 5> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE,
                                                        0x10325476, 0xC3D2E1F0};
constexpr std::size_t kRounds = 80;
constexpr std::size_t kRoundsPerFunction = 20;
constexpr std::array<std::uint32_t, 4> kRoundConstants = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC,
                                                          0xCA62C1D6};
constexpr unsigned char kPaddingStart = 0x80;
// The padding ends with the message length in bits as a 64-bit big-endian field.
constexpr std::size_t kLengthFieldSize = 8;

constexpr std::uint32_t rotl(std::uint32_t value, unsigned bits) {
    return value << bits | value >> (32 - bits);
}

void store_be32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

}  // namespace

Sha1::Sha1() : state_(kInitialState) {}

void Sha1::compress(const unsigned char* block) {
    // The message schedule, kept as a ring of its last 16 words.
    std::uint32_t w[16];
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = load_be32(block + 4 * t);
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (std::size_t t = 0; t < kRounds; ++t) {
        if (t >= 16) {
            w[t % 16] = rotl(w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16] ^ w[t % 16], 1);
        }
        const std::size_t stage = t / kRoundsPerFunction;
        std::uint32_t f;
        if (stage == 0) {
            f = (b & c) | (~b & d);
        } else if (stage == 2) {
            f = (b & c) | (b & d) | (c & d);
        } else {
            f = b ^ c ^ d;
        }
        const std::uint32_t temp = rotl(a, 5) + f + e + kRoundConstants[stage] + w[t % 16];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void Sha1::update(const void* data, std::size_t size) {
    // An empty piece may come with no buffer at all, which memcpy must not see.
    if (size == 0) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    total_size_ += size;
    if (pending_size_ > 0) {
        const std::size_t taken = std::min(size, kBlockSize - pending_size_);
        std::memcpy(pending_.data() + pending_size_, bytes, taken);
        pending_size_ += taken;
        bytes += taken;
        size -= taken;
        if (pending_size_ < kBlockSize) {
            return;
        }
        compress(pending_.data());
        pending_size_ = 0;
    }
    for (; size >= kBlockSize; bytes += kBlockSize, size -= kBlockSize) {
        compress(bytes);
    }
    std::memcpy(pending_.data(), bytes, size);
    pending_size_ = size;
}

Sha1Digest Sha1::finish() {
    const std::uint64_t bit_length = total_size_ * 8;
    pending_[pending_size_++] = kPaddingStart;
    if (pending_size_ > kBlockSize - kLengthFieldSize) {
        std::fill(pending_.begin() + pending_size_, pending_.end(), 0);
        compress(pending_.data());
        pending_size_ = 0;
    }
    std::fill(pending_.begin() + pending_size_, pending_.end() - kLengthFieldSize, 0);
    store_be32(pending_.data() + kBlockSize - kLengthFieldSize,
               static_cast<std::uint32_t>(bit_length >> 32));
    store_be32(pending_.data() + kBlockSize - 4, static_cast<std::uint32_t>(bit_length));
    compress(pending_.data());
    pending_size_ = 0;

    Sha1Digest digest;
    for (std::size_t i = 0; i < state_.size(); ++i) {
        store_be32(digest.data() + 4 * i, state_[i]);
    }
    return digest;
}

Sha1Digest sha1(const void* data, std::size_t size) {
    Sha1 hasher;
    hasher.update(data, size);
    return hasher.finish();
}

}  // namespace disc_image::detail
