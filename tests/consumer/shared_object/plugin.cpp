// Reaches into the library's code and data, so that a static copy linked in must be
// position-independent.
#include <disc_image/disc_image.h>

#include <string>

extern "C" __attribute__((visibility("default"))) const char* plugin_report(bool ciso) {
    static std::string report;
    disc_image::Info info;
    info.format = ciso ? disc_image::Format::Ciso : disc_image::Format::Iso;
    report = disc_image::to_json(info) + disc_image::format_name(info.format);
    return report.c_str();
}
