// The limits a stream's decoder is made with, from what the stream decodes to: a Zstandard frame
// that states a larger window than that is refused before its decoder sets the memory aside.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "codecs/decompressor.h"
#include "fixtures.h"
#include "named_case.h"

namespace {

using disc_image::detail::Codec;
using disc_image::detail::CodecSettings;
using disc_image::detail::Decompressor;
using fixtures::Bytes;

constexpr std::size_t kGroupSize = 0x8000;

Bytes noise(std::size_t size) {
    Bytes bytes(size);
    std::mt19937 generator(0x31D0);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(generator() % 16);
    }
    return bytes;
}

// A frame of `bytes` whose header states a window of 2^window_log bytes and no content size, as
// a compressor that streams without being told the size writes it.
Bytes zstd_frame(const Bytes& bytes, int window_log) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    Bytes frame(ZSTD_compressBound(bytes.size()) + 64);
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // Given in two calls, the size is never known to the compressor, which keeps its window.
    ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
    while (ZSTD_compressStream2(context, &out, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(context);
    frame.resize(out.pos);
    return frame;
}

bool read_bytes(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
    const auto& bytes = *static_cast<const Bytes*>(context);
    if (offset > bytes.size() || bytes.size() - offset < length) {
        return false;
    }
    std::memcpy(buffer, bytes.data() + offset, length);
    return true;
}

struct WindowCase : fixtures::NamedCase {
    int window_log;
    std::uint64_t decoded_size;  // what the decoder is told the stream decodes to
    Decompressor::Status expected;
};

class ZstdWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(ZstdWindow, IsBoundedByWhatTheStreamDecodesTo) {
    const Bytes group = noise(kGroupSize);
    Bytes frame = zstd_frame(group, GetParam().window_log);
    const disc_image::Source source{&frame, frame.size(), &read_bytes};
    CodecSettings settings;
    settings.codec = Codec::Zstd;
    Decompressor decompressor;
    decompressor.start(settings, 0, frame.size(), GetParam().decoded_size);
    Bytes out(kGroupSize);
    std::size_t produced = 0;
    EXPECT_EQ(decompressor.decode(source, out.data(), out.size(), produced), GetParam().expected);
    if (GetParam().expected == Decompressor::Status::Ok) {
        EXPECT_EQ(out, group);
        EXPECT_EQ(decompressor.finish(source), Decompressor::Status::Ok);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, ZstdWindow,
    testing::Values(
        // The window a compressor told the size uses, and no more: the group's own size.
        WindowCase{{"window_of_the_group"}, 15, kGroupSize, Decompressor::Status::Ok},
        // A window past what the group can need costs memory no byte of it uses.
        WindowCase{{"window_past_the_group"}, 20, kGroupSize, Decompressor::Status::Invalid},
        // The same frame in a stream that may decode to that much.
        WindowCase{{"window_within_a_larger_stream"}, 20, 1u << 20, Decompressor::Status::Ok},
        // Past Zstandard's own default limit of 128 MiB, for a group as large as the reader takes.
        WindowCase{{"window_of_a_256_mib_group"}, 28, 256u << 20, Decompressor::Status::Ok}),
    fixtures::case_name);

}  // namespace
