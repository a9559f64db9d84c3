// Reads that one load of a journal list repeats for every row: label texts
// and dev.ini values. A LoadCache lives for one load (or one command) and
// answers each (file, section, key) from the file once, so a list of many rows
// reads the label file and dev.ini once per key, not once per row. A change of
// the files shows at the next load. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace zep::journal {

class LoadCache {
 public:
  // The program's label text of `key` (GetLabelText).
  const std::string& label(std::string_view key);
  // GetIniString / GetIniInt of a file, remembered.
  const std::string& text(const std::string& file, std::string_view section, std::string_view key);
  int32_t integer(const std::string& file, std::string_view section, std::string_view key,
                  int32_t def);

 private:
  std::map<std::string, std::string, std::less<>> labels_;
  // Found by views of the asked names, so that a row's lookup copies nothing.
  std::map<std::tuple<std::string, std::string, std::string>, std::string, std::less<>> texts_;
  std::map<std::tuple<std::string, std::string, std::string, int32_t>, int32_t, std::less<>>
      integers_;
};

}  // namespace zep::journal
