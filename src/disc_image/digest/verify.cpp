// The verification of a whole disc: the checks that end it early, cheapest first, then the
// digest of every byte and its comparison with the known good dumps.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include "disc_image/disc_image.h"

namespace disc_image {
namespace {

// NKit's converter marks the header of what it writes, which is no longer the disc's bytes.
constexpr std::uint64_t kNkitMarkOffset = 0x200;
constexpr std::array<unsigned char, 4> kNkitMark = {'N', 'K', 'I', 'T'};

// The digest's start, told as the digest tells its progress: a caller shows nothing before it.
Error tell_start(const DigestOptions& options, std::uint64_t total) noexcept {
    if (options.progress == nullptr) {
        return Error::None;
    }
    try {
        return options.progress(options.progress_context, 0, total) ? Error::None
                                                                    : Error::DigestStopped;
    } catch (...) {
        return Error::DigestProgressFailed;
    }
}

Error decide(Reader& reader, const DigestOptions& options, Verdict& verdict) {
    Error error = Error::None;
    if (!inspect(reader, verdict.info, error)) {
        return error;
    }
    std::array<unsigned char, kNkitMark.size()> mark{};
    if (!reader.read(kNkitMarkOffset, mark.data(), mark.size(), error)) {
        return error;
    }
    if (mark == kNkitMark) {
        return Error::DiscIsNkit;
    }
    const KnownDumps good_dumps = known_good_dumps();
    const std::uint64_t size = digest_size(reader);
    if (std::none_of(good_dumps.begin(), good_dumps.end(), [&](const KnownDump& dump) {
            return verdict.info.game_id == dump.game_id && dump.size == size;
        })) {
        return Error::DiscSizeMismatch;
    }
    error = tell_start(options, size);
    if (error != Error::None) {
        return error;
    }
    if (!digest(reader, options, verdict.digest, error)) {
        return error;
    }
    verdict.dump = find_dump(verdict.digest, good_dumps);
    return verdict.dump != nullptr ? Error::None : Error::DiscNotGoodDump;
}

}  // namespace

bool verify(Reader& reader, const DigestOptions& options, Verdict& verdict, Error& error) noexcept {
    verdict = Verdict{};
    try {
        error = decide(reader, options, verdict);
    } catch (const std::bad_alloc&) {
        error = Error::OutOfMemory;
    } catch (...) {
        error = Error::DiscUnreadable;
    }
    return error == Error::None;
}

}  // namespace disc_image
