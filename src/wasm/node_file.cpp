// The image file of the WebAssembly build in Node.js: a descriptor of Node's own, opened, measured
// and read with positioned reads (fs.readSync with a position) from whichever thread reads, each
// a worker of Node's that shares the module's memory. Emscripten's own files read wrong past
// 2 GiB, and serve every thread's read on the main thread, which hashes.
#include <cstdint>

#include "reader/file_source.h"

namespace {

// What tarnquill_node_open returns when the file has no size to measure, or cannot be opened.
constexpr int kNoSize = -1;
constexpr int kUnopenable = -2;

}  // namespace

// Node.js's side, in src/wasm/node.js.
extern "C" {
// The descriptor of the file at `path` (UTF-8), opened for reading once its size, stored at
// `size`, is measured: kNoSize when it is not a regular file or is empty, kUnopenable when it
// cannot be opened.
int tarnquill_node_open(const char* path, double* size);
void tarnquill_node_close(int descriptor);
// The bytes read at `offset` into `buffer`, 0 at the file's end, -1 on failure.
int tarnquill_node_read(int descriptor, double offset, void* buffer, int length);
}

namespace disc_image::detail {

Error File::open(const std::filesystem::path& path) {
    close();
    double size = 0;
    const int descriptor = tarnquill_node_open(path.c_str(), &size);
    if (descriptor == kNoSize) {
        return Error::FileSizeUnreadable;
    }
    if (descriptor == kUnopenable) {
        return Error::FileUnopenable;
    }
    descriptor_ = descriptor;
    size_ = static_cast<std::uint64_t>(size);
    return Error::None;
}

void File::close() noexcept {
    if (descriptor_ >= 0) {
        tarnquill_node_close(descriptor_);
        descriptor_ = -1;
    }
    size_ = 0;
}

bool File::read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
    const auto& file = *static_cast<const File*>(context);
    if (offset > file.size_ || file.size_ - offset < length) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // A read may return fewer bytes than asked: it is repeated from where it stopped.
    while (length != 0) {
        // One read is at most 1 GiB, so that its count is an int.
        const std::uint32_t ask = length < (1u << 30) ? length : (1u << 30);
        const int got = tarnquill_node_read(file.descriptor_, static_cast<double>(offset), out,
                                            static_cast<int>(ask));
        if (got <= 0) {
            return false;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint32_t>(got);
    }
    return true;
}

}  // namespace disc_image::detail
