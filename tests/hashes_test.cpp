// SHA-1 and MD5: the digests FIPS 180-4's and RFC 1321's examples give, messages around the
// padding's block boundary, and messages fed in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "codecs/hashes.h"
#include "fixtures.h"
#include "named_case.h"

namespace {

using disc_image::detail::Md5;
using disc_image::detail::Sha1;

using fixtures::hex;

enum class Algorithm { Sha1, Md5 };

// The digest of a message fed as two pieces, split at `split`.
template <typename Hasher>
std::string digest_in_two(const std::string& message, std::size_t split) {
    Hasher hasher;
    hasher.update(message.data(), split);
    hasher.update(message.data() + split, message.size() - split);
    return hex(hasher.finish());
}

std::string digest_in_two(Algorithm algorithm, const std::string& message, std::size_t split) {
    return algorithm == Algorithm::Sha1 ? digest_in_two<Sha1>(message, split)
                                        : digest_in_two<Md5>(message, split);
}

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
constexpr char k448BitsMd5[] = "8215ef0796a20bcaaae116d3876c664a";

struct DigestCase : fixtures::NamedCase {
    Algorithm algorithm;
    std::string message;
    const char* digest;
};

class KnownDigests : public testing::TestWithParam<DigestCase> {};

TEST_P(KnownDigests, MatchesTheKnownDigest) {
    const DigestCase& c = GetParam();
    EXPECT_EQ(digest_in_two(c.algorithm, c.message, c.message.size()), c.digest);
    if (c.algorithm == Algorithm::Sha1) {
        EXPECT_EQ(one_shot(c.message), c.digest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hashes, KnownDigests,
    testing::Values(
        DigestCase{{"Sha1Empty"}, Algorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        DigestCase{{"Sha1Abc"}, Algorithm::Sha1, kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        DigestCase{{"Sha1Bits448"}, Algorithm::Sha1, k448Bits, k448BitsDigest},
        DigestCase{
            {"Sha1Bits896"}, Algorithm::Sha1, k896Bits, "a49b2446a02c645bf419f995b67091253a04a259"},
        DigestCase{
            {"Sha1MillionAs"}, Algorithm::Sha1, std::string(kMillion, 'a'), kMillionAsDigest},
        // The padding's 0x80 and 64-bit length fit in the last block up to 55 bytes of message;
        // from 56 on they take a block of their own.
        DigestCase{{"Sha1As55"},
                   Algorithm::Sha1,
                   std::string(55, 'a'),
                   "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        DigestCase{{"Sha1As56"},
                   Algorithm::Sha1,
                   std::string(56, 'a'),
                   "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        DigestCase{{"Sha1As63"},
                   Algorithm::Sha1,
                   std::string(63, 'a'),
                   "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        DigestCase{{"Sha1As64"},
                   Algorithm::Sha1,
                   std::string(64, 'a'),
                   "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        DigestCase{{"Sha1As65"},
                   Algorithm::Sha1,
                   std::string(65, 'a'),
                   "11655326c708d70319be2610e8a57d9a5b959d3b"},
        DigestCase{{"Sha1As119"},
                   Algorithm::Sha1,
                   std::string(119, 'a'),
                   "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        DigestCase{{"Sha1As120"},
                   Algorithm::Sha1,
                   std::string(120, 'a'),
                   "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        // RFC 1321's test suite, and the same block boundaries.
        DigestCase{{"Md5Empty"}, Algorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        DigestCase{{"Md5A"}, Algorithm::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        DigestCase{{"Md5Abc"}, Algorithm::Md5, kAbc, "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{{"Md5MessageDigest"},
                   Algorithm::Md5,
                   "message digest",
                   "f96b697d7cb7938d525a2f31aaf161d0"},
        DigestCase{{"Md5Alphabet"},
                   Algorithm::Md5,
                   "abcdefghijklmnopqrstuvwxyz",
                   "c3fcd3d76192e4007dfb496cca67e13b"},
        DigestCase{{"Md5Alphanumerics"},
                   Algorithm::Md5,
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                   "d174ab98d277d9f5a5611c2c9f419d9f"},
        DigestCase{
            {"Md5Digits80"},
            Algorithm::Md5,
            "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
        DigestCase{{"Md5MillionAs"},
                   Algorithm::Md5,
                   std::string(kMillion, 'a'),
                   "7707d6ae4e027c70eea2a935c2296f21"},
        DigestCase{
            {"Md5As55"}, Algorithm::Md5, std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        DigestCase{
            {"Md5As56"}, Algorithm::Md5, std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        DigestCase{
            {"Md5As64"}, Algorithm::Md5, std::string(64, 'a'), "014842d480b571495a4a0363793f7367"}),
    fixtures::case_name);

TEST(HashPieces, EverySplitOfATwoBlockMessageGivesItsDigest) {
    const std::string message = k448Bits;
    for (std::size_t split = 0; split <= message.size(); ++split) {
        EXPECT_EQ(digest_in_two(Algorithm::Sha1, message, split), k448BitsDigest)
            << "split at " << split;
        EXPECT_EQ(digest_in_two(Algorithm::Md5, message, split), k448BitsMd5)
            << "split at " << split;
    }
}

TEST(HashPieces, UnevenPiecesAcrossBlocksGiveTheWholeDigest) {
    // Pieces smaller than a block, exactly one, and larger, each starting anywhere in a block.
    const std::vector<std::size_t> sizes = {1, 63, 64, 65, 0, 7, 127, 128, 129, 4093, 3};
    const std::string message(kMillion, 'a');
    Sha1 sha1;
    Md5 md5;
    std::size_t fed = 0;
    for (std::size_t i = 0; fed < message.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], message.size() - fed);
        sha1.update(message.data() + fed, size);
        md5.update(message.data() + fed, size);
        fed += size;
    }
    EXPECT_EQ(hex(sha1.finish()), kMillionAsDigest);
    EXPECT_EQ(hex(md5.finish()), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(HashPieces, AnEmptyPieceWithNoBufferChangesNothing) {
    Sha1 sha1;
    Md5 md5;
    const char* const pieces[] = {nullptr, kAbc, nullptr};
    for (const char* piece : pieces) {
        const std::size_t length = piece == nullptr ? 0 : 3;
        sha1.update(piece, length);
        md5.update(piece, length);
    }
    EXPECT_EQ(hex(sha1.finish()), one_shot(kAbc));
    EXPECT_EQ(hex(md5.finish()), "900150983cd24fb0d6963f7d28e17f72");
}

// A hasher is a value: a copy goes on from the state so far, and the original is untouched by it,
// as WIA's purge decoder needs when it starts a fresh hasher for each group.
TEST(HashPieces, ACopyGoesOnFromTheStateSoFar) {
    const std::string message = k448Bits;
    Sha1 sha1;
    Md5 md5;
    sha1.update(message.data(), 20);
    md5.update(message.data(), 20);
    Sha1 sha1_copy = sha1;
    Md5 md5_copy = md5;
    sha1_copy.update(message.data() + 20, message.size() - 20);
    md5_copy.update(message.data() + 20, message.size() - 20);
    EXPECT_EQ(hex(sha1_copy.finish()), k448BitsDigest);
    EXPECT_EQ(hex(md5_copy.finish()), k448BitsMd5);
    EXPECT_EQ(hex(sha1.finish()), one_shot(message.substr(0, 20)));
    sha1 = Sha1{};
    EXPECT_EQ(hex(sha1.finish()), one_shot(""));
}

}  // namespace

namespace {

// Past 512 MiB a message's length in bits no longer fits 32 bits.
TEST(HashPieces, MessageOfMoreThan512MibGivesItsDigest) {
    constexpr std::size_t kMessageSize = (std::size_t{512} << 20) + 1;
    const std::vector<unsigned char> piece(std::size_t{1} << 20, 'a');
    Sha1 sha1;
    Md5 md5;
    for (std::size_t done = 0; done < kMessageSize;) {
        const std::size_t length = std::min(piece.size(), kMessageSize - done);
        sha1.update(piece.data(), length);
        md5.update(piece.data(), length);
        done += length;
    }
    EXPECT_EQ(hex(sha1.finish()), "dcbdc3cd7d6d9539f16e69b992fc4bc0a85c9eb2");
    EXPECT_EQ(hex(md5.finish()), "078bda7798db94df0cbf9700c4029912");
}

}  // namespace
