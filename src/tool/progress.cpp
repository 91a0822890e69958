#include "progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnquill {
namespace {

using Clock = std::chrono::steady_clock;

// Redrawn at most this often: a terminal that is written to at every piece slows the work.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// A program reading the JSON lines gets them often enough for a progress bar, and no more.
constexpr auto kJsonInterval = std::chrono::milliseconds(100);
constexpr char kFirstLine[] = "verifying: 0%";
// Room for the longest line `describe` makes, its terminating NUL included.
constexpr std::size_t kLineCapacity = 96;

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// One write of the whole of `bytes`, flushed: standard error is unbuffered.
bool write_stderr(const char* bytes, std::size_t size) noexcept {
    return std::fwrite(bytes, 1, size, stderr) == size && std::fflush(stderr) == 0;
}

// "42%, 1234 MB/s, 0:03 left": the share done, the rate so far and the time the rest takes at it.
void describe(std::uint64_t done, std::uint64_t total, double seconds,
              char (&text)[kLineCapacity]) noexcept {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const auto left = rate > 0 ? static_cast<unsigned long long>(
                                     static_cast<double>(total - std::min(done, total)) / rate)
                               : 0ull;
    std::snprintf(text, sizeof text, "verifying: %u%%, %.0f MB/s, %llu:%02llu left",
                  static_cast<unsigned>(total == 0 ? 100 : std::min(done, total) * 100 / total),
                  rate / 1e6, left / 60, left % 60);
}

}  // namespace

ProgressLine::ProgressLine() noexcept : drawing_(stderr_is_terminal()), start_(Clock::now()) {
    drawn_at_ = start_;
    if (drawing_) {
        draw(kFirstLine);
    }
}

ProgressLine::~ProgressLine() {
    erase();
}

bool ProgressLine::update(void* context, std::uint64_t done, std::uint64_t total) noexcept {
    auto& line = *static_cast<ProgressLine*>(context);
    // The digest must never see an exception from here, whatever goes wrong in drawing: the line
    // is then no longer drawn, and the verification goes on to its verdict.
    try {
        const Clock::time_point now = Clock::now();
        if (line.drawing_ && now - line.drawn_at_ >= kRedrawInterval) {
            line.drawn_at_ = now;
            char text[kLineCapacity];
            describe(done, total, std::chrono::duration<double>(now - line.start_).count(), text);
            line.draw(text);
        }
    } catch (...) {
        line.drawing_ = false;
    }
    return true;
}

void ProgressLine::draw(const char* text) noexcept {
    // A shorter line than the last one must cover all of it.
    const std::size_t width = std::min(std::strlen(text), kLineCapacity - 1);
    char line[1 + kLineCapacity];
    line[0] = '\r';
    std::memcpy(line + 1, text, width);
    const std::size_t covered = std::max(drawn_width_, width);
    std::fill(line + 1 + width, line + 1 + covered, ' ');
    drawn_width_ = covered;
    if (!write_stderr(line, 1 + covered)) {
        drawing_ = false;
    }
}

void ProgressLine::erase() noexcept {
    if (drawn_width_ == 0) {
        return;
    }
    char blank[2 + kLineCapacity];
    blank[0] = '\r';
    std::fill(blank + 1, blank + 1 + drawn_width_, ' ');
    blank[1 + drawn_width_] = '\r';
    write_stderr(blank, 2 + drawn_width_);
    drawn_width_ = 0;
}

JsonProgress::JsonProgress(std::uint64_t total) noexcept : total_(total) {
    write(0, total);
}

bool JsonProgress::update(void* context, std::uint64_t done, std::uint64_t total) noexcept {
    auto& progress = *static_cast<JsonProgress*>(context);
    // As for the terminal's line: no exception reaches the digest, and the verification goes on.
    try {
        progress.total_ = total;
        if (done == total || Clock::now() - progress.written_at_ >= kJsonInterval) {
            progress.write(done, total);
        }
    } catch (...) {
        progress.writing_ = false;
    }
    return true;
}

void JsonProgress::finish() noexcept {
    if (written_done_ != total_ || written_total_ != total_) {
        write(total_, total_);
    }
}

void JsonProgress::write(std::uint64_t done, std::uint64_t total) noexcept {
    if (!writing_) {
        return;
    }
    char line[64];
    const int length = std::snprintf(
        line, sizeof line, "{\"done_bytes\":%llu,\"total_bytes\":%llu}\n",
        static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    written_at_ = Clock::now();
    written_done_ = done;
    written_total_ = total;
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof line ||
        !write_stderr(line, static_cast<std::size_t>(length))) {
        writing_ = false;
    }
}

}  // namespace tarnquill
