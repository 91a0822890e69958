// The JSON report of a disc's Info, as the tarnquill program prints it.
#include <new>
#include <string>

#include "disc_image/disc_image.h"

namespace disc_image {
namespace {

std::string json_escape(const std::string& text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\b':
                escaped += "\\b";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\f':
                escaped += "\\f";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                if (byte < 0x20) {
                    escaped += "\\u00";
                    escaped += kHexDigits[byte >> 4];
                    escaped += kHexDigits[byte & 0x0F];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

}  // namespace

const char* format_name(Format format) {
    switch (format) {
        case Format::Ciso:
            return "CISO";
        case Format::Gcz:
            return "GCZ";
        case Format::Wdf:
            return "WDF";
        case Format::Wbfs:
            return "WBFS";
        case Format::Wia:
            return "WIA";
        case Format::Rvz:
            return "RVZ";
        case Format::Iso:
            break;
    }
    return "ISO";
}

namespace {

// to_json, which may throw std::bad_alloc.
std::string json_of(const Info& info) {
    std::string json = "{\"valid\":true,\"game_id\":\"";
    json += json_escape(info.game_id);
    json += "\",\"internal_name\":\"";
    json += json_escape(info.internal_name);
    json += "\",\"region\":\"";
    json += json_escape(info.region);
    json += "\",\"revision\":";
    json += std::to_string(info.revision);
    json += ",\"format\":\"";
    json += format_name(info.format);
    json += "\",\"size_bytes\":";
    json += std::to_string(info.size_bytes);
    json += '}';
    return json;
}

}  // namespace

std::string to_json(const Info& info) noexcept {
    try {
        return json_of(info);
    } catch (const std::bad_alloc&) {
        // An empty string takes no memory, and no report is ever empty.
        return std::string();
    }
}

}  // namespace disc_image
