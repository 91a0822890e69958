// How a verification shows its progress on standard error: a line redrawn in place on a
// terminal, or JSON lines for a program that reads them from a pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarnquill {

// The progress line of a verification: standard error, on a terminal only, redrawn in place.
// Nothing it does can throw: when drawing fails, the line is no longer drawn and the
// verification goes on.
class ProgressLine {
  public:
    // Draws the line's first state at once when standard error is a terminal; never otherwise,
    // so that a script reading standard error sees only the program's one message.
    ProgressLine() noexcept;
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The digest's progress callback; `context` is a ProgressLine. Always goes on.
    static bool update(void* context, std::uint64_t done, std::uint64_t total) noexcept;
    // Blanks the line and returns to its start, so that a message takes its place.
    void erase() noexcept;

  private:
    void draw(const char* text) noexcept;

    bool drawing_;  // standard error is a terminal, and no write to it has failed
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_at_;
    std::size_t drawn_width_ = 0;  // what the line covers on screen; 0 when nothing is drawn
};

// Progress as lines of JSON on standard error, each {"done_bytes":N,"total_bytes":M} and
// flushed: one at once, then at most one in each tenth of a second, and the last one always
// when the digest completes. Nothing it does can throw: when a write fails, no more lines are
// written and the verification goes on.
class JsonProgress {
  public:
    // Writes the first line, none of `total` bytes done.
    explicit JsonProgress(std::uint64_t total) noexcept;
    JsonProgress(const JsonProgress&) = delete;
    JsonProgress& operator=(const JsonProgress&) = delete;

    // The digest's progress callback; `context` is a JsonProgress. Always goes on.
    static bool update(void* context, std::uint64_t done, std::uint64_t total) noexcept;
    // The digest completed: writes the line of every byte done, unless it was the last written.
    void finish() noexcept;

  private:
    void write(std::uint64_t done, std::uint64_t total) noexcept;

    bool writing_ = true;  // no write to standard error has failed
    std::uint64_t total_;
    std::uint64_t written_done_ = 0;  // what the last line written said
    std::uint64_t written_total_ = 0;
    std::chrono::steady_clock::time_point written_at_;
};

}  // namespace tarnquill
