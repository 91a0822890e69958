// Whether a descriptor of the WebAssembly program in Node.js is a terminal, as Node.js's own tty
// module tells it (src/wasm/node.js): emscripten's standard streams call every one a terminal,
// and the program draws its progress line only on one.
#include <unistd.h>

extern "C" int tarnquill_node_isatty(int descriptor);

extern "C" int isatty(int descriptor) {
    return tarnquill_node_isatty(descriptor);
}
