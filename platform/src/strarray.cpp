// ZepStrArray: the owned array of byte strings behind the C API in strarray.h.
//
// Each element is a std::string, so it holds any bytes and keeps a zero byte
// after them; data() of an empty string is a valid pointer to "". The array's
// size is fixed at creation, as the safe array it replaces is created with its
// bounds.
#include "zep/strarray.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

struct ZepStrArray {
  std::vector<std::string> items;
};

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

bool in_range(const ZepStrArray* array, int32_t index) {
  return array != nullptr && index >= 0 && static_cast<std::size_t>(index) < array->items.size();
}

}  // namespace

extern "C" {

ZepStrArray* zep_strarray_create(int32_t count) {
  if (count < 0) return nullptr;
  try {
    auto array = std::make_unique<ZepStrArray>();
    array->items.resize(static_cast<std::size_t>(count));
    return array.release();
  } catch (...) {
    return nullptr;
  }
}

int32_t zep_strarray_count(const ZepStrArray* array) {
  return array == nullptr ? 0 : static_cast<int32_t>(array->items.size());
}

int32_t zep_strarray_get(const ZepStrArray* array, int32_t index, const char** bytes,
                         int32_t* length) {
  if (!in_range(array, index) || bytes == nullptr || length == nullptr) return kFailed;
  const std::string& item = array->items[static_cast<std::size_t>(index)];
  *bytes = item.c_str();
  *length = static_cast<int32_t>(item.size());
  return kOk;
}

int32_t zep_strarray_put(ZepStrArray* array, int32_t index, const char* bytes, int32_t length) {
  if (!in_range(array, index) || length < 0 || (bytes == nullptr && length > 0)) return kFailed;
  try {
    std::string& item = array->items[static_cast<std::size_t>(index)];
    const char* source = bytes == nullptr ? "" : bytes;
    const auto size = static_cast<std::size_t>(length);
    // A reader that fills the same array line after line reuses each
    // element's memory; assign() cannot fail when the capacity suffices.
    if (size <= item.capacity()) {
      item.assign(source, size);
      return kOk;
    }
    // Built aside and then swapped in, so a failed copy leaves the old
    // element as it was.
    std::string copy(source, size);
    item.swap(copy);
    return kOk;
  } catch (...) {
    return kFailed;
  }
}

void zep_strarray_destroy(ZepStrArray* array) {
  std::unique_ptr<ZepStrArray> owned(array);
}

}  // extern "C"

namespace zep {

int32_t strarray_put_all(ZepStrArray* array, const std::string_view* items, size_t n) {
  if (array == nullptr || array->items.size() < n) return kFailed;
  std::string* element = array->items.data();
  for (size_t j = 0; j < n; ++j) {
    const std::string_view item = items[j];
    std::string& target = element[j];
    if (item.size() <= target.capacity()) {
      // No allocation, so nothing can fail: the line's bytes go straight in
      // (an append to an emptied string is a plain copy, with none of the
      // overlap checks a replace makes).
      target.clear();
      target.append(item.data(), item.size());
      continue;
    }
    try {
      std::string copy(item);
      target.swap(copy);
    } catch (...) {
      return kFailed;
    }
  }
  return kOk;
}

int32_t strarray_get_all(const ZepStrArray* array, std::string_view* out, size_t n) {
  if (array == nullptr || array->items.size() < n) return kFailed;
  const std::string* element = array->items.data();
  for (size_t j = 0; j < n; ++j) out[j] = element[j];
  return kOk;
}

}  // namespace zep
