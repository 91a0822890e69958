// The progress line of a verification: standard error, on a terminal only, redrawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnquill {

class ProgressLine {
  public:
    // Draws the line's first state at once when standard error is a terminal; never otherwise,
    // so that a script reading standard error sees only the program's one message.
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The digest's progress callback; `context` is a ProgressLine. Always goes on.
    static bool update(void* context, std::uint64_t done, std::uint64_t total);
    // Blanks the line and returns to its start, so that a message takes its place.
    void erase();

  private:
    void draw(const std::string& text);

    bool on_terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_at_;
    std::size_t drawn_width_ = 0;  // what the line covers on screen; 0 when nothing is drawn
};

}  // namespace tarnquill
