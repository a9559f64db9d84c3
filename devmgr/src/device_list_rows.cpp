// The rows of the device list and their order (see device_list_rows.h).
#include "zep/devmgr/device_list_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zep::devmgr {

namespace {

// "Status" -> text number; any other value shows an empty cell.
constexpr std::array<std::pair<int32_t, int>, 12> kStatusTexts = {{
    {-2, 37}, {-1, 28}, {0, 18}, {1, 19}, {2, 20}, {3, 21}, {4, 22}, {5, 23}, {32, 24}, {33, 25}, {256, 26}, {512, 27},
}};
// Indexed by the Receive value, so Receive 2 shows text 29; the order must stay as it is.
constexpr std::array<int, 3> kReceiveTexts = {16, 17, 29};

int image_of(int32_t type) {
  if (type == kTypeNetworkDirect) return kImageNetwork;
  if (type == kTypeServerLocal || type == kTypeServerNetwork) return kImageServer;
  return kImageLocal;
}

}  // namespace

DeviceRowTexts DeviceRowTexts::Load(const SettingsFiles& files) {
  DeviceRowTexts texts;
  for (std::size_t i = 0; i < kReceiveTexts.size(); ++i) texts.receive[i] = files.GetText(kReceiveTexts[i]);
  for (const auto& [status, number] : kStatusTexts) texts.status.emplace_back(status, files.GetText(number));
  return texts;
}

DeviceRow MakeDeviceRow(const DeviceRecord& record, const DeviceRowTexts& texts) {
  DeviceRow row;
  row.image = image_of(record.type);
  row.texts[kColumnName] = record.display_name;
  for (const auto& [status, text] : texts.status)
    if (status == record.status) row.texts[kColumnStatus] = text;
  // A device reached through a serving PC shows its shared directory in the port column; a type
  // outside these four leaves the cell empty.
  if (record.type == kTypeLocal || record.type == kTypeNetworkDirect)
    row.texts[kColumnPort] = record.port;
  else if (record.type == kTypeServerLocal || record.type == kTypeServerNetwork)
    row.texts[kColumnPort] = record.remote_shared_directory;
  row.texts[kColumnModel] = record.model_name;
  row.texts[kColumnPriority] = std::to_string(record.priority);
  // The check keeps the index inside the three receive texts; a value outside 0 to 2 leaves the
  // cell empty.
  if (record.receive >= 0 && record.receive <= 2) row.texts[kColumnReceive] = texts.receive[record.receive];
  return row;
}

std::vector<DeviceRow> ReadDeviceRows(const DeviceRegistry& registry, const DeviceRowTexts& texts) {
  std::vector<DeviceRow> rows;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    const int32_t type = registry.ReadInt(*DeviceSectionName(slot), "Type", -1);
    // A slot without a Type ends the registry, so rows behind such a gap would not be listed.
    // Deleted slots keep a Type and are only skipped.
    if (type == -1) break;
    if (type >= kTypeDeleted) continue;
    DeviceRecord record;
    registry.ReadDeviceSection(record, slot);
    rows.push_back(MakeDeviceRow(record, texts));
  }
  return rows;
}

// Returns a negative, zero or positive order. Equal cells give 0 whatever the flag, which the sort
// needs for a consistent order. With the flag set, text runs ascending but priorities descending.
int CompareDeviceRows(const DeviceRow& a, const DeviceRow& b, int column, bool flag) {
  const std::string& x = a.texts[static_cast<std::size_t>(column)];
  const std::string& y = b.texts[static_cast<std::size_t>(column)];
  // Priorities are compared as numbers, since as text "10" would come before "9".
  if (column == kColumnPriority) {
    const long p = std::strtol(x.c_str(), nullptr, 10);
    const long q = std::strtol(y.c_str(), nullptr, 10);
    if (p == q) return 0;
    // Set flag: the larger priority number first.
    return (p > q) == flag ? -1 : 1;
  }
  // std::string compares its chars as unsigned bytes (char_traits<char>).
  const int order = x.compare(y);
  if (order == 0) return 0;
  return (order < 0) == flag ? -1 : 1;
}

void SortDeviceRows(std::vector<DeviceRow>& rows, int column, bool flag) {
  // Rows with equal cells keep the order they had before, so an earlier sort by another column
  // survives within them.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const DeviceRow& a, const DeviceRow& b) { return CompareDeviceRows(a, b, column, flag) < 0; });
}

// Only a repeated click on the same column turns its flag. Clicking 2, 2, 0, 2 after another
// column turns flag 2 once, and the last click finds it still turned.
bool DeviceSortState::Click(int clicked) {
  column = clicked;
  if (column == previous) flags[static_cast<std::size_t>(column)] = !flags[static_cast<std::size_t>(column)];
  previous = column;
  return flag();
}

}  // namespace zep::devmgr
