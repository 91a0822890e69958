// The WebAssembly program's calls into Node.js (src/wasm/node_file.cpp, node_terminal.cpp). Each
// runs on the thread that calls it, a worker of Node.js's for every thread but the main one: a
// descriptor belongs to the process, so every thread reads the image itself.
mergeInto(LibraryManager.library, {
  // The descriptor of the file at `path` (UTF-8), opened for reading once its size, stored as a
  // double at `size`, is measured: -1 when it is not a regular file or is empty, -2 when it cannot
  // be opened. Every file size Node.js gives is below 2^53.
  tarnquill_node_open: function (path, size) {
    var fs = require('fs');
    var name = UTF8ToString(path);
    var stats;
    try {
      stats = fs.statSync(name);
    } catch (error) {
      return -1;
    }
    if (!stats.isFile() || stats.size === 0) {
      return -1;
    }
    var descriptor;
    try {
      descriptor = fs.openSync(name, 'r');
    } catch (error) {
      return -2;
    }
    HEAPF64[size >> 3] = stats.size;
    return descriptor;
  },

  tarnquill_node_close: function (descriptor) {
    try {
      require('fs').closeSync(descriptor);
    } catch (error) {
    }
  },

  // Reads `length` bytes at `offset` (a double) into the module's memory at `buffer`: the bytes
  // read, 0 at the file's end, -1 on failure.
  tarnquill_node_read: function (descriptor, offset, buffer, length) {
    try {
      return require('fs').readSync(descriptor, HEAPU8, buffer, length, offset);
    } catch (error) {
      return -1;
    }
  },

  tarnquill_node_isatty: function (descriptor) {
    return require('tty').isatty(descriptor) ? 1 : 0;
  },
});
