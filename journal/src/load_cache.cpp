// Remembered label and profile reads of one load (see load_cache.h).
#include "zep/journal/load_cache.h"

#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"

namespace zep::journal {

// Reads each label or setting once and answers repeated requests from memory. All three methods
// look up the key first and call the form layer only on a miss. Nothing here drops an entry, so a
// setting changed later is not noticed by the same cache.
const std::string& LoadCache::label(std::string_view key) {
  auto it = labels_.find(key);
  if (it == labels_.end()) it = labels_.emplace(std::string(key), form::GetLabelText(key)).first;
  return it->second;
}

const std::string& LoadCache::text(const std::string& file, std::string_view section,
                                   std::string_view key) {
  auto it = texts_.find(std::make_tuple(std::string_view(file), section, key));
  if (it == texts_.end())
    it = texts_
             .emplace(std::make_tuple(file, std::string(section), std::string(key)),
                      form::GetIniString(section, key, file, ""))
             .first;
  return it->second;
}

int32_t LoadCache::integer(const std::string& file, std::string_view section, std::string_view key,
                           int32_t def) {
  // The default is part of the key: one setting asked for with defaults 0 and 5 gets two entries,
  // so neither caller receives the other's default.
  auto it = integers_.find(std::make_tuple(std::string_view(file), section, key, def));
  if (it == integers_.end())
    it = integers_
             .emplace(std::make_tuple(file, std::string(section), std::string(key), def),
                      form::GetIniInt(section, key, file, def))
             .first;
  return it->second;
}

}  // namespace zep::journal
