// Writes synthetic sample images of the expected disc, a plain one and a CISO container, so the
// tool can be tried without a real disc. Usage: make_sample <directory>
#include <exception>
#include <filesystem>
#include <iostream>

#include "fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample <directory>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        fixtures::DiscHeader header;
        header.image_size = 1 << 20;
        const fixtures::Bytes image = fixtures::disc_header(header);
        fixtures::write_file(dir / "sample.iso", image);
        fixtures::write_file(dir / "sample.ciso", fixtures::ciso_container(image, 0x8000));
    } catch (const std::exception& e) {
        std::cerr << "make_sample: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
