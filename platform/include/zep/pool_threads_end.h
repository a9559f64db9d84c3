// The end of a Qt program. Qt converts and scales large images on the threads
// of its global pool; the application's end stops those threads, but each one
// still frees its own thread record after Qt has let it go. A process that
// exits meanwhile loses nothing (the system takes its memory back), yet the
// leak check of a sanitizer build, run at exit, finds that record unreferenced
// and fails the program. So every Qt program (and test program) holds a
// PoolThreadsEnd made before its application: once the application is gone,
// it waits until the pool's threads have really ended (a few milliseconds; at
// most 10 s, since a thread that never ends must not hold the exit for ever).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace zep {

// The name Qt gives the threads of its pool.
inline constexpr char kQtPoolThreadName[] = "Thread (pooled)";

// The number of this process's threads that bear `name` (the name the kernel
// keeps, at most 15 bytes).
inline int threads_named(const char* name) {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string comm = std::string("/proc/self/task/") + entry->d_name + "/comm";
    const int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // the thread has just ended
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    if (char* end = std::strchr(text, '\n')) *end = '\0';
    if (std::strcmp(text, name) == 0) ++count;
  }
  ::closedir(tasks);
  return count;
}

// Waits, up to 10 s, until no thread of Qt's pool is left in this process.
inline void wait_for_pool_threads_to_end() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threads_named(kQtPoolThreadName) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Made before the application, so that its end runs after the application's.
class PoolThreadsEnd {
 public:
  PoolThreadsEnd() = default;
  ~PoolThreadsEnd() { wait_for_pool_threads_to_end(); }
  PoolThreadsEnd(const PoolThreadsEnd&) = delete;
  PoolThreadsEnd& operator=(const PoolThreadsEnd&) = delete;
};

}  // namespace zep
