// Load and unload of Quorrel.so: the library's constructor runs the attach
// sequence and its destructor the detach sequence (startup.cpp), once per
// process. A failed start-up cannot refuse the load on Linux, so it is
// recorded instead: the block stays unmapped and every export answers
// kQuorrelNotLoaded.
#include <exception>

#include "startup.h"

namespace {

class LibraryLifetime {
 public:
  LibraryLifetime() {
    try {
      zep::quorrel::process_attach(reinterpret_cast<const void*>(&anchor));
    } catch (...) {
      // Start-up left the block unmapped: the exports answer "not loaded".
    }
  }
  ~LibraryLifetime() {
    try {
      zep::quorrel::process_detach();
    } catch (...) {
    }
  }
  LibraryLifetime(const LibraryLifetime&) = delete;
  LibraryLifetime& operator=(const LibraryLifetime&) = delete;

 private:
  // Any address inside this library finds its file.
  static void anchor() {}
};

const LibraryLifetime lifetime;

}  // namespace
