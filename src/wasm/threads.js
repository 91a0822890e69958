// The WebAssembly build's share of the host's cores: at most as many as its pool holds threads,
// since a thread started beyond the pool could not begin while the main thread waits for it.
mergeInto(LibraryManager.library, {
  emscripten_num_logical_cores: function () {
    var cores = ENVIRONMENT_IS_NODE ? require('os').cpus().length : navigator['hardwareConcurrency'];
    return Math.max(1, Math.min(cores, {{{ PTHREAD_POOL_SIZE }}} - 1));
  },
});
