// Starts a zlib stream and never ends it, as a container that forgot its decoder would: a leak
// that no output shows, which the leak checker must report when the library's tests run under
// it.
#include <zlib.h>

int main() {
    static z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return 1;
    }
    // The state stays reachable through `stream` until it is forgotten here.
    stream = z_stream{};
    return 0;
}
