// Pixmont.so bound by path as its callers bind it, and the second-process
// peer that the lock and merge tests talk to.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "zep/pixmont.h"

namespace zep::testing {

struct Pixmont {
  std::string path = std::string(ZEP_TEST_BIN_DIR) + "/Pixmont.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F* fn(const char* name) {
    return handle != nullptr ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  }
  decltype(&ImgCreateObject) create = fn<decltype(ImgCreateObject)>("ImgCreateObject");
  decltype(&ImgReleaseObject) release = fn<decltype(ImgReleaseObject)>("ImgReleaseObject");
  decltype(&ImgTiffCheck) check = fn<decltype(ImgTiffCheck)>("ImgTiffCheck");
  decltype(&ImgTiffMerge) merge_files = fn<decltype(ImgTiffMerge)>("ImgTiffMerge");
  decltype(&ImgTiffPageGet) page_get = fn<decltype(ImgTiffPageGet)>("ImgTiffPageGet");
  decltype(&ImgFineToStd) fine_to_std = fn<decltype(ImgFineToStd)>("ImgFineToStd");
  decltype(&GetSystemFreeSpace) free_space = fn<decltype(GetSystemFreeSpace)>("GetSystemFreeSpace");
  decltype(&ImgGetInstallDirectory) install_directory =
      fn<decltype(ImgGetInstallDirectory)>("ImgGetInstallDirectory");

  bool bound() const {
    return create && release && check && merge_files && page_get && fine_to_std && free_space && install_directory;
  }
  int32_t take(const std::string& name, int32_t wait_ms = 0) { return create(name.c_str(), &wait_ms); }
  int32_t give_back(int32_t handle) { return release(&handle); }
  int32_t merge(const std::string& source, const std::string& target) {
    int32_t zero1 = 0, zero2 = 0;
    return merge_files(source.c_str(), target.c_str(), &zero1, &zero2);
  }
};

inline Pixmont& pixmont() {
  static Pixmont instance;
  return instance;
}

// The peer process: one command line in, one answer line out.
class PixmontPeer {
 public:
  PixmontPeer()
      : child_({std::string(ZEP_TEST_BIN_DIR) + "/pixmont_peer", pixmont().path},
               ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {}
  ~PixmontPeer() {
    // The peer ends when its stdin closes; it must not be left running.
    if (child_.started() && !killed_) {
      EXPECT_EQ(child_.finish(std::chrono::seconds(10)).exit_code, 0);
    }
  }

  std::string ask(const std::string& line) {
    if (!child_.write_line(line)) return "not running";
    return child_.read_line().value_or("no answer");
  }
  int32_t ask_number(const std::string& line) {
    const std::string answer = ask(line);
    try {
      return std::stoi(answer);
    } catch (...) {
      ADD_FAILURE() << line << " -> " << answer;
      return INT32_MIN;
    }
  }
  // Ends it at once, as a crash would.
  void kill() {
    child_.kill();
    killed_ = true;
  }
  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
  bool killed_ = false;
};

}  // namespace zep::testing
