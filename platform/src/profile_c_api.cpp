// The C surface of the profile layer, with the results of the Windows calls it
// stands in for. Called by C callers and by the outside stand-ins.
//
// Each function is a boundary: it checks its pointers, calls the C++ layer in
// profile.cpp and lets no exception out (a failure reads as the default, or as
// 0 for a write). Buffers are the caller's; nothing is written at or beyond
// buf[size], and a buffer of at least one byte always ends in a zero.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ini_text.h"
#include "zep/text.h"
#include "zep/profile.h"

namespace {

constexpr int32_t kWriteFailed = 0;
constexpr int32_t kWriteDone = 1;

std::string_view or_empty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// One zero-terminated text, cut at a character boundary to size - 1 bytes.
int32_t copy_text(std::string_view text, char* buf, int32_t size) {
  if (buf == nullptr || size <= 0) return 0;
  text = zep::text::utf8_cut(text, static_cast<size_t>(size) - 1);
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return static_cast<int32_t>(text.size());
}

// Zero-terminated texts followed by one more zero. The count covers every text
// and its zero, not the final zero. A list that does not fit ends with its last
// text cut (at a character boundary) and two zeros in the buffer's last two
// bytes, and the count is size - 2: the Windows signal that the buffer was too
// small.
int32_t copy_list(const std::vector<std::string>& items, char* buf, int32_t size) {
  if (buf == nullptr || size <= 0) return 0;
  const size_t capacity = static_cast<size_t>(size);
  if (capacity == 1) {
    buf[0] = '\0';
    return 0;
  }
  size_t pos = 0;
  for (const std::string& item : items) {
    if (pos + item.size() + 2 <= capacity) {
      std::memcpy(buf + pos, item.data(), item.size());
      pos += item.size();
      buf[pos++] = '\0';
      continue;
    }
    if (pos + 2 <= capacity) {
      std::string_view head = zep::text::utf8_cut(item, capacity - pos - 2);
      std::memcpy(buf + pos, head.data(), head.size());
      pos += head.size();
    }
    std::memset(buf + pos, 0, capacity - pos);
    return size - 2;
  }
  buf[pos] = '\0';
  if (pos == 0) buf[1] = '\0';
  return static_cast<int32_t>(pos);
}

}  // namespace

extern "C" {

ZEP_API int32_t zep_profile_get_string(const char* file, const char* section, const char* key,
                                       const char* def, char* buf, int32_t size) {
  if (buf == nullptr || size <= 0) return 0;
  try {
    const zep::profile::Path path = or_empty(file);
    if (section == nullptr) return copy_list(zep::profile::section_names(path), buf, size);
    if (key == nullptr) return copy_list(zep::profile::key_names(path, section), buf, size);
    return copy_text(zep::profile::get_string(path, section, key, or_empty(def)), buf, size);
  } catch (...) {
    return copy_text(zep::ini_text::trim_right(or_empty(def)), buf, size);
  }
}

ZEP_API int32_t zep_profile_get_int(const char* file, const char* section, const char* key,
                                    int32_t def) {
  if (section == nullptr || key == nullptr) return def;
  try {
    return zep::profile::get_int(or_empty(file), section, key, def);
  } catch (...) {
    return def;
  }
}

ZEP_API int32_t zep_profile_write_string(const char* file, const char* section, const char* key,
                                         const char* value) {
  if (file == nullptr || *file == '\0' || section == nullptr) return kWriteFailed;
  try {
    bool ok;
    if (key == nullptr)
      ok = zep::profile::delete_section(file, section);
    else if (value == nullptr)
      ok = zep::profile::delete_key(file, section, key);
    else
      ok = zep::profile::write_string(file, section, key, value);
    return ok ? kWriteDone : kWriteFailed;
  } catch (...) {
    return kWriteFailed;
  }
}

ZEP_API int32_t zep_profile_get_section(const char* file, const char* section, char* buf,
                                        int32_t size) {
  if (buf == nullptr || size <= 0) return 0;
  try {
    std::vector<std::string> entries;
    if (section != nullptr) {
      for (const auto& [key, value] : zep::profile::get_section(or_empty(file), section))
        entries.push_back(key + "=" + value);
    }
    return copy_list(entries, buf, size);
  } catch (...) {
    return copy_list({}, buf, size);
  }
}

}  // extern "C"
