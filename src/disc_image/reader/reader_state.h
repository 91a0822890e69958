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
#include <type_traits>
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

// `Variant` with `Type` added, unless it holds it already.
template <typename Variant, typename Type>
struct WithAlternative;
template <typename... Held, typename Type>
struct WithAlternative<std::variant<Held...>, Type> {
    using type = std::conditional_t<(std::is_same_v<Held, Type> || ...), std::variant<Held...>,
                                    std::variant<Held..., Type>>;
};
template <typename Variant, typename... Types>
struct WithAlternatives {
    using type = Variant;
};
template <typename Variant, typename First, typename... Rest>
struct WithAlternatives<Variant, First, Rest...> {
    using type =
        typename WithAlternatives<typename WithAlternative<Variant, First>::type, Rest...>::type;
};

// Every container the reader knows, in the order their claims are tried; a plain image is what
// no container claims. Adding a container is its file and one more name here: its decoder, where
// it has one, follows from it, and the containers_listed_alike test names every other list that
// must name it (its Format and C constant, the report's name, the schema, the declarations).
template <typename... Claimed>
struct ContainerList {
    using Image = std::variant<std::monostate, PlainImage, Claimed...>;
    // No decoder, or the decoder of any container that decodes.
    using Decoder =
        typename WithAlternatives<std::variant<std::monostate>, typename Claimed::Decoder...>::type;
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

// Where DecodingHandle::stream puts the disc's bytes, a step at a time: `buffer` gives the
// memory of `step` bytes that the next step is read or decoded into, and `take` is handed each
// step's bytes in disc order, within that memory. Either stops the stream by answering null or
// false. Bytes a step reads but does not take (a block's bytes before the range, or past it)
// are read into the same memory.
struct StepSink {
    void* context = nullptr;
    std::size_t step = 0;
    unsigned char* (*buffer)(void* context) = nullptr;
    bool (*take)(void* context, const unsigned char* bytes, std::size_t length) = nullptr;
};

class DecodingHandle {
  public:
    explicit DecodingHandle(std::shared_ptr<const OpenedImage> image);

    const OpenedImage& image() const { return *image_; }
    const std::shared_ptr<const OpenedImage>& shared_image() const { return image_; }

    // The logical bytes [offset, offset + length) into `buffer`, bounded by the disc's stated
    // size. A failed read records where it failed and leaves nothing for the next one.
    Error read(std::uint64_t offset, unsigned char* buffer, std::uint32_t length);

    // The bytes [offset, offset + length) handed to `sink` in order, each block decoded once and
    // kept nowhere. A step holds whole blocks, as many as fit in `sink.step` bytes; a block
    // larger than that is decoded in steps, and bytes the container stores as they are (or
    // zeros) are cut anywhere. Where a step starts and ends depends on the range alone.
    Error stream(std::uint64_t offset, std::uint64_t length, const StepSink& sink);

    // Lets go of the blocks the cache holds, for a reader that will not read them again.
    void forget_blocks() noexcept { cache_.clear(); }
    // Lets go of everything its reads hold: the blocks, and the decoder's state and buffers.
    void forget_everything() noexcept;

    // Where the last read that failed failed: the first byte the source would not give where
    // the container stores the bytes as they are, else the start of the block that failed.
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
                        const StepSink& sink);
    // `start` is the stream's, which a failure names where the block starts before it.
    template <typename Container>
    Error stream_block_in_steps(const Container& container, const Block& block, std::uint64_t start,
                                std::uint64_t offset, std::uint64_t end, const StepSink& sink);
    void record(Error error, std::uint64_t offset, const Block& block, bool blocked);
    // The container's decoder, made when first needed: a handle that has forgotten everything
    // holds none.
    template <typename Container>
    typename Container::Decoder& decoder_of();

    std::shared_ptr<const OpenedImage> image_;
    Containers::Decoder decoder_;
    BlockCache cache_;
    ReadFailure failure_;
};

}  // namespace detail

struct Reader::State {
    // Null while unbound, or after an open that failed.
    std::shared_ptr<const detail::OpenedImage> image;
    std::unique_ptr<detail::DecodingHandle> handle;
    // Where the last open or read failed, for a reader that has no handle.
    ReadFailure failure;
    // Digests of this reader under way: while one is, its progress callback may read through
    // the reader, and an open or another digest of it is refused (ReaderBusy).
    unsigned digests = 0;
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

// The block of the opened container that holds `offset`, one the reader may serve: it holds
// the offset, and an encoded one is no larger than kLargestBlock.
Error locate(const OpenedImage& image, std::uint64_t offset, Block& block);
// The size of the container's blocks (or groups): cutting the disc at its multiples never splits
// one. 0 when the container has none (a plain image, WDF) or the reader is not open.
std::uint64_t block_size(const OpenedImage& image);
// The most one handle's decoder holds besides the blocks it decodes: whole, or in steps.
std::uint64_t decoder_memory(const OpenedImage& image);
std::uint64_t decoder_memory_in_steps(const OpenedImage& image);
// Whether the container decodes its blocks, rather than copying stored bytes.
bool decodes(const OpenedImage& image);

}  // namespace detail

}  // namespace disc_image
