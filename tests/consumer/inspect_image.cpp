// Prints the JSON report of one disc image through the installed disc_image library.
#include <disc_image/disc_image.h>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: inspect_image <image>\n";
        return 2;
    }
    disc_image::Reader reader;
    disc_image::Info info;
    disc_image::Error error{};
    if (!reader.open_file(argv[1], error) || !disc_image::inspect(reader, info, error)) {
        std::cerr << disc_image::message(error) << '\n';
        return 1;
    }
    std::cout << disc_image::to_json(info) << '\n';
    return 0;
}
