#include "fixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fixtures {
namespace {

constexpr std::size_t kGameIdSize = 6;
constexpr std::size_t kRevisionOffset = 0x07;
constexpr std::size_t kDiscMagicOffset = 0x1C;
constexpr std::size_t kNameOffset = 0x20;
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kCisoBlockSizeOffset = 4;
constexpr std::size_t kCisoMapOffset = 8;

void put_le32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

}  // namespace

Bytes disc_header(const DiscHeader& header) {
    Bytes image(std::max(header.image_size, kDiscHeaderSize), 0);
    std::copy_n(header.game_id.begin(), std::min(header.game_id.size(), kGameIdSize),
                image.begin());
    image[kRevisionOffset] = header.revision;
    std::copy(header.magic.begin(), header.magic.end(), image.begin() + kDiscMagicOffset);
    std::copy_n(header.name.begin(), std::min(header.name.size(), kNameSize),
                image.begin() + kNameOffset);
    image.resize(header.image_size);
    return image;
}

Bytes ciso_layout(std::uint32_t block_size, const Bytes& map, const Bytes& data) {
    if (map.size() > kCisoMapEntries) {
        throw std::invalid_argument("CISO map too long");
    }
    Bytes container(kCisoHeaderSize + data.size(), 0);
    container[0] = 'C';
    container[1] = 'I';
    container[2] = 'S';
    container[3] = 'O';
    put_le32(container, kCisoBlockSizeOffset, block_size);
    std::copy(map.begin(), map.end(), container.begin() + kCisoMapOffset);
    std::copy(data.begin(), data.end(), container.begin() + kCisoHeaderSize);
    return container;
}

Bytes ciso_container(const Bytes& image, std::uint32_t block_size, bool store_zero_blocks) {
    Bytes map;
    Bytes data;
    for (std::size_t start = 0; start < image.size(); start += block_size) {
        Bytes block(block_size, 0);
        const std::size_t take = std::min<std::size_t>(block_size, image.size() - start);
        std::copy_n(image.begin() + start, take, block.begin());
        const bool stored =
            store_zero_blocks || std::any_of(block.begin(), block.end(), [](auto b) { return b; });
        map.push_back(stored ? 1 : 0);
        if (stored) {
            data.insert(data.end(), block.begin(), block.end());
        }
    }
    return ciso_layout(block_size, map, data);
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write fixture " + path.string());
    }
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    // Test processes run side by side: the random part keeps their directories apart.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("tarnquill-test-" + std::to_string(std::random_device{}()) + "-" +
             std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::file(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path path = path_ / std::filesystem::u8path(name);
    write_file(path, bytes);
    return path;
}

}  // namespace fixtures
