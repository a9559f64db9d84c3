// Load and unload of Corrin.so. At load the log takes its defaults and the fax
// core is bound from the Directory Path; a core that cannot be bound is
// recorded (core_bound() false) and every export then answers kCorrinFailed,
// which is how "the library does not load" shows here. At unload a start
// still running is ended first, so no worker thread outlives the code it
// runs, and then the core is released.
#include "core_binding.h"
#include "corrin_log.h"
#include "sync_threads.h"

namespace {

// The one object of the library's own lifetime. Everything it uses is made on
// first use inside its constructor, so it is made after them and goes first.
struct LibraryLifetime {
  LibraryLifetime() {
    try {
      zep::corrin::init_default_log();
      zep::corrin::prepare_sync();
      zep::corrin::bind_core(zep::corrin::directory_path());
    } catch (...) {
      zep::corrin::free_core();
    }
  }
  ~LibraryLifetime() {
    try {
      zep::corrin::close_sync();
      zep::corrin::free_core();
    } catch (...) {
    }
  }
  LibraryLifetime(const LibraryLifetime&) = delete;
  LibraryLifetime& operator=(const LibraryLifetime&) = delete;
};

const LibraryLifetime lifetime;

}  // namespace
