// An image file as a Source: positioned reads, bounded by the size the opened file had when it
// was opened, so that several threads may read one file at once and a file that grows or shrinks
// later changes nothing that was decided from its size.
#pragma once

#include <cstdint>
#include <filesystem>

#include "disc_image/disc_image.h"

namespace disc_image::detail {

class File {
  public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    // Opens the file at `path` for reading, without waiting, and measures what it opened:
    // FileSizeUnreadable when that is not a regular file or is empty (or the path names none),
    // FileUnopenable when the file there cannot be opened.
    Error open(const std::filesystem::path& path);
    void close() noexcept;

    // Reads through this File for as long as it stays open.
    Source source() { return Source{this, size_, &read_at}; }
    std::uint64_t size() const { return size_; }

    // The Source's read: refuses any range outside the measured size without touching the file.
    static bool read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t length);

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
    std::uint64_t size_ = 0;
};

}  // namespace disc_image::detail
