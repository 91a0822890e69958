// The padding ("junk") that fills the unused parts of GameCube and Wii discs: the output of a
// lagged Fibonacci generator (xor, lags 32 and 521), started afresh from a new seed at every
// 32 KiB. RVZ stores a run of it as the seed alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace disc_image::detail {

constexpr std::size_t kJunkSeedWords = 17;
// A seed as an RVZ junk run stores it: its words, big-endian.
constexpr std::size_t kJunkSeedSize = kJunkSeedWords * 4;
using JunkSeed = std::array<unsigned char, kJunkSeedSize>;
// A seed's stream starts at a multiple of this offset: of the disc for data outside Wii
// partitions, of a partition's data without its hashes for data within one.
constexpr std::uint64_t kJunkSectorSize = 0x8000;

// The bytes one seed gives, read from any position of its stream.
class JunkStream {
  public:
    // The longer lag: the generator's state is this many words, and each state gives that many
    // words of output before the next.
    static constexpr std::size_t kWords = 521;
    static constexpr std::size_t kShortLag = 32;
    static constexpr std::size_t kBytesPerState = kWords * 4;

    explicit JunkStream(const JunkSeed& seed);
    // Moving forwards costs a pass over each state skipped, never its output; moving backwards
    // starts again from the stream's first state.
    void seek(std::uint64_t position);
    std::uint64_t position() const { return position_; }
    void read(unsigned char* out, std::size_t size);

  private:
    void advance();
    void reach_state(std::uint64_t index);

    // The state the stream's first bytes come from, kept so that seeking back is cheap.
    std::array<std::uint32_t, kWords> first_;
    std::array<std::uint32_t, kWords> state_;
    std::uint64_t state_index_ = 0;
    std::array<unsigned char, kBytesPerState> output_{};
    bool output_current_ = false;
    std::uint64_t position_ = 0;
};

// Bytes of an RVZ junk run from `offset_in_run` on. The run starts at `run_offset` (of the disc,
// or of a Wii partition's data without hashes); its seed's stream starts at the 32 KiB boundary
// at or before that.
void junk_run_bytes(const JunkSeed& seed, std::uint64_t run_offset, std::uint64_t offset_in_run,
                    unsigned char* out, std::size_t size);

}  // namespace disc_image::detail
