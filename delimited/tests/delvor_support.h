// Test support for Delvor.so: loads the library the way the address book does
// (dlopen by absolute path from the build's bin folder, every export by name)
// and wraps handles and string arrays so that each test releases them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "delvor.h"
#include "zep/strarray.h"

namespace delvor_test {

struct Api {
  DelvorCreateInsFn CreateIns;
  DelvorDeleteInsFn DeleteIns;
  DelvorImFileOpenFn ImFileOpen;
  DelvorImSetDelimiterFn ImSetDelimiter;
  DelvorImGetCsvInfoFn ImGetCsvInfo;
  DelvorImResetFilePointerFn ImResetFilePointer;
  DelvorImGetLineDataFn ImGetLineData;
  DelvorImFileCloseFn ImFileClose;
  DelvorExCreateFileFn ExCreateFile;
  DelvorExSetDelimiterFn ExSetDelimiter;
  DelvorExSetItemCntFn ExSetItemCnt;
  DelvorExSetLineDataFn ExSetLineData;
  DelvorExFileCloseFn ExFileClose;
};

template <typename Fn>
void bind(void* lib, const char* name, Fn* slot) {
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) {
    ADD_FAILURE() << "Delvor.so does not export " << name;
    std::abort();
  }
  *slot = reinterpret_cast<Fn>(sym);
}

// The library stays loaded for the whole test program.
inline const Api& api() {
  static const Api loaded = [] {
    const std::string path = std::string(ZEP_TEST_BIN_DIR) + "/Delvor.so";
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      ADD_FAILURE() << "cannot load " << path << ": " << ::dlerror();
      std::abort();
    }
    Api a{};
    bind(lib, "CreateIns", &a.CreateIns);
    bind(lib, "DeleteIns", &a.DeleteIns);
    bind(lib, "ImFileOpen", &a.ImFileOpen);
    bind(lib, "ImSetDelimiter", &a.ImSetDelimiter);
    bind(lib, "ImGetCsvInfo", &a.ImGetCsvInfo);
    bind(lib, "ImResetFilePointer", &a.ImResetFilePointer);
    bind(lib, "ImGetLineData", &a.ImGetLineData);
    bind(lib, "ImFileClose", &a.ImFileClose);
    bind(lib, "ExCreateFile", &a.ExCreateFile);
    bind(lib, "ExSetDelimiter", &a.ExSetDelimiter);
    bind(lib, "ExSetItemCnt", &a.ExSetItemCnt);
    bind(lib, "ExSetLineData", &a.ExSetLineData);
    bind(lib, "ExFileClose", &a.ExFileClose);
    return a;
  }();
  return loaded;
}

// One instance, deleted when the test is done with it.
class Ins {
 public:
  explicit Ins(int32_t kind) : h_(api().CreateIns(kind)) {}
  ~Ins() {
    int32_t unused = 0;
    api().DeleteIns(h_, &unused);
  }
  Ins(const Ins&) = delete;
  Ins& operator=(const Ins&) = delete;
  int32_t h() const { return h_; }

 private:
  int32_t h_;
};

// A string array owned by the test; ref() is what the exports take.
class Array {
 public:
  explicit Array(int32_t count, std::string_view fill = "~") : p_(zep_strarray_create(count)) {
    for (int32_t i = 0; i < count; ++i)
      zep_strarray_put(p_, i, fill.data(), static_cast<int32_t>(fill.size()));
  }
  explicit Array(const std::vector<std::string>& values)
      : p_(zep_strarray_create(static_cast<int32_t>(values.size()))) {
    for (size_t i = 0; i < values.size(); ++i)
      zep_strarray_put(p_, static_cast<int32_t>(i), values[i].data(),
                       static_cast<int32_t>(values[i].size()));
  }
  ~Array() { zep_strarray_destroy(p_); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  ZepStrArray** ref() { return &p_; }
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < zep_strarray_count(p_); ++i) {
      const char* bytes = nullptr;
      int32_t length = 0;
      zep_strarray_get(p_, i, &bytes, &length);
      out.emplace_back(bytes == nullptr ? "" : std::string(bytes, static_cast<size_t>(length)));
    }
    return out;
  }

 private:
  ZepStrArray* p_;
};

// Makes non-printing bytes visible in failure messages.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline std::string listed(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + shown(items[i]);
  return out + "}";
}

}  // namespace delvor_test
