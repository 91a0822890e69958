/*
 * Generates a reproducible pseudo-random byte stream from a short seed by XORing words of a large
 * state. The constructor expands the seed, and reads turn one state at a time into bytes. Seeking
 * only records a position; the next read advances the state to it, or restarts from the saved
 * first state when the position lies in an earlier one.
 */
#include "codecs/junk.h"

#include <algorithm>
#include <cstring>

#include "reader/bytes.h"

namespace disc_image::detail {
namespace {

// The seed's words are spread over the whole state by this recurrence before the first use.
constexpr unsigned kSpreadHighShift = 23;
constexpr unsigned kSpreadLowShift = 9;
constexpr std::size_t kSpreadLowLag = kJunkSeedWords - 1;
// The state is advanced this many times past the spread seed before it gives any output.
constexpr int kWarmUpStates = 4;

// For example, 0x12345678 is stored as 12 8D 56 78.
void store_word(unsigned char* out, std::uint32_t word) {
    out[0] = static_cast<unsigned char>(word >> 24);
    // The second byte is taken from bits 18 to 25, not 16 to 23: the discs have it so.
    out[1] = static_cast<unsigned char>(word >> 18);
    out[2] = static_cast<unsigned char>(word >> 8);
    out[3] = static_cast<unsigned char>(word);
}

}  // namespace

JunkStream::JunkStream(const JunkSeed& seed) {
    for (std::size_t i = 0; i < kJunkSeedWords; ++i) {
        state_[i] = load_be32(seed.data() + 4 * i);
    }
    for (std::size_t i = kJunkSeedWords; i < kWords; ++i) {
        // The first word made here draws on seed words 0 and 1 and the last seed word.
        state_[i] = (state_[i - kJunkSeedWords] << kSpreadHighShift) ^
                    (state_[i - kSpreadLowLag] >> kSpreadLowShift) ^ state_[i - 1];
    }
    for (int i = 0; i < kWarmUpStates; ++i) {
        advance();
    }
    // Saved after the warm-up, so going back need not repeat it.
    first_ = state_;
}

void JunkStream::advance() {
    // This loop must run first: it needs the state's old tail, which the second loop overwrites.
    for (std::size_t i = 0; i < kShortLag; ++i) {
        state_[i] ^= state_[i + kWords - kShortLag];
    }
    for (std::size_t i = kShortLag; i < kWords; ++i) {
        state_[i] ^= state_[i - kShortLag];
    }
}

void JunkStream::reach_state(std::uint64_t index) {
    if (index == state_index_) {
        return;
    }
    if (index < state_index_) {
        state_ = first_;
        state_index_ = 0;
    }
    for (; state_index_ < index; ++state_index_) {
        advance();
    }
    // The early return above skips this, so successive reads within one state convert its words
    // once.
    output_current_ = false;
}

void JunkStream::seek(std::uint64_t position) {
    position_ = position;
}

void JunkStream::read(unsigned char* out, std::size_t size) {
    while (size > 0) {
        reach_state(position_ / kBytesPerState);
        if (!output_current_) {
            for (std::size_t i = 0; i < kWords; ++i) {
                store_word(output_.data() + 4 * i, state_[i]);
            }
            output_current_ = true;
        }
        const auto within = static_cast<std::size_t>(position_ % kBytesPerState);
        const std::size_t taken = std::min(size, kBytesPerState - within);
        std::memcpy(out, output_.data() + within, taken);
        out += taken;
        size -= taken;
        position_ += taken;
    }
}

void junk_run_bytes(const JunkSeed& seed, std::uint64_t run_offset, std::uint64_t offset_in_run,
                    unsigned char* out, std::size_t size) {
    JunkStream stream(seed);
    // A run starting 100 bytes into a sector begins at stream position 100, and crossing a
    // sector's end does not restart the stream.
    stream.seek(run_offset % kJunkSectorSize + offset_in_run);
    stream.read(out, size);
}

}  // namespace disc_image::detail
