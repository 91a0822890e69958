// Writes the benchmark's images into a directory: a plain image of one disc header, a 4 MiB
// plain image, an 8 GiB sparse plain image, and a whole 4 MiB disc for wit to copy into a CISO
// container. Usage: make_bench_images <directory>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>

#include "fixtures.h"

namespace {

constexpr std::size_t kMediumImageSize = std::size_t{4} << 20;
constexpr std::uint64_t kLargeImageSize = std::uint64_t{8} << 30;

fixtures::DiscHeader header_of_size(std::size_t size) {
    fixtures::DiscHeader header;
    header.image_size = size;
    return header;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_bench_images <directory>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        const fixtures::Bytes small =
            fixtures::disc_header(header_of_size(fixtures::kDiscHeaderSize));
        fixtures::write_file(dir / "small.iso", small);
        fixtures::write_file(dir / "medium.iso",
                             fixtures::disc_header(header_of_size(kMediumImageSize)));
        // Sparse: only the header is written, the file system keeps the rest as a hole.
        fixtures::write_sparse_file(dir / "large.iso", {small, kLargeImageSize});
        fixtures::write_file(dir / "disc.iso",
                             fixtures::whole_disc(header_of_size(kMediumImageSize)));
    } catch (const std::exception& e) {
        std::cerr << "make_bench_images: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
