// An opened image and the decoding handles that read it.
//
// Opening parses and checks the container once into an OpenedImage, which is immutable from
// then on and shared, through std::shared_ptr<const OpenedImage>, by every handle that reads
// it: the Reader's own and each thread's of the digest. A DecodingHandle owns only what its
// reads change: its container's decoder, its cache of decoded blocks and where its last read
// failed. It touches the OpenedImage through const members alone, and the Source through
// `read` alone, so that handles on several threads share nothing they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "containers/ciso.h"
#include "containers/gcz.h"
#include "containers/plain.h"
#include "containers/wbfs.h"
#include "containers/wdf.h"
#include "containers/wia.h"
#include "reader/block_cache.h"
#include "reader/file_source.h"

namespace disc_image {

namespace detail {

// Every container the reader knows, in the order their claims are tried; a plain image is what
// no container claims. Adding a container is one more name here.
template <typename... Claimed>
struct ContainerList {
    using Image = std::variant<std::monostate, PlainImage, Claimed...>;
    using Decoder = std::variant<std::monostate, GczImage::Decoder, WiaImage::Decoder>;
};
using Containers = ContainerList<CisoImage, GczImage, WdfImage, WbfsImage, WiaImage>;

struct OpenedImage {
    // The file that `source` reads, for an image opened by path.
    File file;
    Source source;
    Concurrency concurrency = Concurrency::Serial;
    // Never monostate once opened.
    Containers::Image image;
};

// Receives the bytes that DecodingHandle::stream hands on, in disc order; false stops it.
using StreamSink = bool (*)(void* context, const unsigned char* bytes, std::size_t length);

class DecodingHandle {
  public:
    explicit DecodingHandle(std::shared_ptr<const OpenedImage> image);

    const OpenedImage& image() const { return *image_; }
    const std::shared_ptr<const OpenedImage>& shared_image() const { return image_; }

    // The logical bytes [offset, offset + length) into `buffer`, bounded by the disc's stated
    // size. A failed read records where it failed and leaves nothing for the next one.
    Error read(std::uint64_t offset, unsigned char* buffer, std::uint32_t length);

    // The bytes [offset, offset + length) handed to `sink` in order, at most `step` bytes at a
    // time through `buffer`, each block decoded once and kept nowhere: a block larger than
    // `step` is decoded in steps where its container allows, else whole into memory of the
    // handle's own. For a reader of the whole disc that may hold less than a block.
    Error stream(std::uint64_t offset, std::uint64_t length, unsigned char* buffer,
                 std::size_t step, StreamSink sink, void* context);

    // Lets go of the blocks the cache holds, for a reader that will not read them again.
    void forget_blocks() { cache_.clear(); }
    // Lets go of everything its reads hold: the blocks, and the decoder's state and buffers.
    void forget_everything();

    const ReadFailure& failure() const { return failure_; }
    void set_failure(const ReadFailure& failure) { failure_ = failure; }

  private:
    template <typename Container>
    Error read_blocks(const Container& container, std::uint64_t offset, unsigned char* buffer,
                      std::uint32_t length);
    template <typename Container>
    Error read_within(const Container& container, const Block& block, std::uint64_t offset,
                      unsigned char* out, std::uint32_t length);
    template <typename Container>
    Error stream_blocks(const Container& container, std::uint64_t offset, std::uint64_t length,
                        unsigned char* buffer, std::size_t step, StreamSink sink, void* context);
    void record(Error error, std::uint64_t offset, const Block& block, bool blocked);
    // A decoder of the image's container, as new.
    void start_decoder();

    std::shared_ptr<const OpenedImage> image_;
    Containers::Decoder decoder_;
    BlockCache cache_;
    // A whole block, for a stream through a container that decodes none in steps.
    std::unique_ptr<unsigned char[]> whole_;
    std::uint64_t whole_capacity_ = 0;
    ReadFailure failure_;
};

}  // namespace detail

struct Reader::State {
    // Null while unbound, or after an open that failed.
    std::shared_ptr<const detail::OpenedImage> image;
    std::unique_ptr<detail::DecodingHandle> handle;
    // Where the last open or read failed, for a reader that has no handle.
    ReadFailure failure;
};

// The library's own view of a Reader's state.
struct ReaderAccess {
    static const Reader::State* state(const Reader& reader) { return reader.state_.get(); }
    static Reader::State* state(Reader& reader) { return reader.state_.get(); }
    // Opens `reader` on the file at `path` or, where it is null, on `source`, leaving nothing
    // of an earlier open; running out of memory is an error like any other.
    static bool open(Reader& reader, const std::filesystem::path* path, Source source,
                     Concurrency concurrency, Error& error);
};

namespace detail {

// The block of the opened container that holds `offset`.
Error locate(const OpenedImage& image, std::uint64_t offset, Block& block);
// The size of the container's blocks (or groups): cutting the disc at its multiples never splits
// one. 0 when the container has none (a plain image, WDF) or the reader is not open.
std::uint64_t block_size(const OpenedImage& image);
// The most one handle's decoder holds besides the blocks it decodes: whole, or in steps.
std::uint64_t decoder_memory(const OpenedImage& image);
std::uint64_t decoder_memory_in_steps(const OpenedImage& image);
// Whether a block larger than a stream's step can be decoded in steps, rather than whole.
bool decodes_in_steps(const OpenedImage& image);

}  // namespace detail

}  // namespace disc_image
