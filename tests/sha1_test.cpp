// SHA-1: the digests FIPS 180-4's examples give, messages around the padding's block boundary, and
// messages fed in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "codecs/sha1.h"
#include "fixtures.h"
#include "named_case.h"

namespace {

using disc_image::detail::Sha1;
using disc_image::detail::Sha1Digest;

using fixtures::hex;

std::string one_shot(const std::string& message) {
    return hex(disc_image::detail::sha1(message.data(), message.size()));
}

constexpr char kAbc[] = "abc";
// The two-block examples: 448 bits, which leave no room for the length in their block, and 896.
constexpr char k448Bits[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr char k896Bits[] =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";
constexpr std::size_t kMillion = 1000000;
constexpr char kMillionAsDigest[] = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
constexpr char k448BitsDigest[] = "84983e441c3bd26ebaae4aa1f95129e5e54670f1";

struct DigestCase : fixtures::NamedCase {
    std::string message;
    const char* digest;
};

class Sha1Digests : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha1Digests, MatchesTheKnownDigest) {
    EXPECT_EQ(one_shot(GetParam().message), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Sha1, Sha1Digests,
    testing::Values(
        DigestCase{{"Empty"}, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        DigestCase{{"Abc"}, kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{{"Bits448"}, k448Bits, k448BitsDigest},
        DigestCase{{"Bits896"}, k896Bits, "a49b2446a02c645bf419f995b67091253a04a259"},
        DigestCase{{"MillionAs"}, std::string(kMillion, 'a'), kMillionAsDigest},
        // The padding's 0x80 and 64-bit length fit in the last block up to 55 bytes of message;
        // from 56 on they take a block of their own.
        DigestCase{{"As55"}, std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        DigestCase{{"As56"}, std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        DigestCase{{"As63"}, std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        DigestCase{{"As64"}, std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        DigestCase{{"As65"}, std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        DigestCase{{"As119"}, std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        DigestCase{{"As120"}, std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"}),
    fixtures::case_name);

TEST(Sha1Pieces, EverySplitOfATwoBlockMessageGivesItsDigest) {
    const std::string message = k448Bits;
    for (std::size_t split = 0; split <= message.size(); ++split) {
        Sha1 hasher;
        hasher.update(message.data(), split);
        hasher.update(message.data() + split, message.size() - split);
        EXPECT_EQ(hex(hasher.finish()), k448BitsDigest) << "split at " << split;
    }
}

TEST(Sha1Pieces, UnevenPiecesAcrossBlocksGiveTheWholeDigest) {
    // Pieces smaller than a block, exactly one, and larger, each starting anywhere in a block.
    const std::vector<std::size_t> sizes = {1, 63, 64, 65, 0, 7, 127, 128, 129, 4093, 3};
    const std::string message(kMillion, 'a');
    Sha1 hasher;
    std::size_t fed = 0;
    for (std::size_t i = 0; fed < message.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], message.size() - fed);
        hasher.update(message.data() + fed, size);
        fed += size;
    }
    EXPECT_EQ(hex(hasher.finish()), kMillionAsDigest);
}

TEST(Sha1Pieces, AnEmptyPieceWithNoBufferChangesNothing) {
    Sha1 hasher;
    hasher.update(nullptr, 0);
    hasher.update(kAbc, 3);
    hasher.update(nullptr, 0);
    EXPECT_EQ(hex(hasher.finish()), one_shot(kAbc));
}

}  // namespace

namespace {

// Past 512 MiB a message's length in bits no longer fits 32 bits.
TEST(Sha1Pieces, MessageOfMoreThan512MibGivesItsDigest) {
    constexpr std::size_t kMessageSize = (std::size_t{512} << 20) + 1;
    const std::vector<unsigned char> piece(std::size_t{1} << 20, 'a');
    disc_image::detail::Sha1 sha1;
    for (std::size_t done = 0; done < kMessageSize;) {
        const std::size_t length = std::min(piece.size(), kMessageSize - done);
        sha1.update(piece.data(), length);
        done += length;
    }
    EXPECT_EQ(fixtures::hex(sha1.finish()), "dcbdc3cd7d6d9539f16e69b992fc4bc0a85c9eb2");
}

}  // namespace
