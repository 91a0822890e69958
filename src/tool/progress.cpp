#include "progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>

namespace tarnquill {
namespace {

using Clock = std::chrono::steady_clock;

// Redrawn at most this often: a terminal that is written to at every piece slows the work.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr char kFirstLine[] = "verifying: 0%";

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// "42%, 1234 MB/s, 0:03 left": the share done, the rate so far and the time the rest takes at it.
std::string describe(std::uint64_t done, std::uint64_t total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const auto left = rate > 0 ? static_cast<unsigned long long>(
                                     static_cast<double>(total - std::min(done, total)) / rate)
                               : 0ull;
    char text[96];
    std::snprintf(text, sizeof text, "verifying: %u%%, %.0f MB/s, %llu:%02llu left",
                  static_cast<unsigned>(total == 0 ? 100 : done * 100 / total), rate / 1e6,
                  left / 60, left % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine() : on_terminal_(stderr_is_terminal()), start_(Clock::now()) {
    drawn_at_ = start_;
    if (on_terminal_) {
        draw(kFirstLine);
    }
}

ProgressLine::~ProgressLine() {
    erase();
}

bool ProgressLine::update(void* context, std::uint64_t done, std::uint64_t total) {
    auto& line = *static_cast<ProgressLine*>(context);
    const Clock::time_point now = Clock::now();
    if (line.on_terminal_ && now - line.drawn_at_ >= kRedrawInterval) {
        line.drawn_at_ = now;
        line.draw(describe(done, total, std::chrono::duration<double>(now - line.start_).count()));
    }
    return true;
}

void ProgressLine::draw(const std::string& text) {
    // A shorter line than the last one must cover all of it.
    std::string line = "\r" + text;
    if (text.size() < drawn_width_) {
        line.append(drawn_width_ - text.size(), ' ');
    }
    drawn_width_ = std::max(drawn_width_, text.size());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ProgressLine::erase() {
    if (drawn_width_ == 0) {
        return;
    }
    const std::string blank = "\r" + std::string(drawn_width_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    std::fflush(stderr);
    drawn_width_ = 0;
}

}  // namespace tarnquill
