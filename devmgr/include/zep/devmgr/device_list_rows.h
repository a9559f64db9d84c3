// The rows of the device list: the six texts and the image a device record
// shows, the rebuild of every row from dev.ini, and the order of rows by a
// column. No widgets: the list view puts these rows into its list, and the
// benchmark drives the same code.
//
// Row order: columns 0-3 and 5 compare their texts byte by byte (unsigned);
// with the column's flag set the smaller text sorts first. Column 4 is the
// Priority, compared as numbers; with the flag set the larger number sorts
// first, so that the first sort of a fresh list by Priority is descending
// while every other column's is ascending.
//
// Callers: the list view (window thread) and the searches' AddDeviceRow.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zep/devmgr/device_record.h"
#include "zep/devmgr/device_registry.h"
#include "zep/devmgr/settings_files.h"

namespace zep::devmgr {

inline constexpr int kDeviceColumns = 6;
inline constexpr int kColumnName = 0;
inline constexpr int kColumnStatus = 1;
inline constexpr int kColumnPort = 2;
inline constexpr int kColumnModel = 3;
inline constexpr int kColumnPriority = 4;
inline constexpr int kColumnReceive = 5;

// Images of column 0.
inline constexpr int kImageLocal = 0;
inline constexpr int kImageNetwork = 1;
inline constexpr int kImageServer = 2;

// Header texts of the six columns.
inline constexpr std::array<int, kDeviceColumns> kColumnHeaderTexts = {10, 11, 12, 13, 14, 15};

struct DeviceRow {
  int image = kImageLocal;
  std::array<std::string, kDeviceColumns> texts;
};

// The language texts a row needs, read once per rebuild rather than once per
// cell.
struct DeviceRowTexts {
  std::array<std::string, 3> receive;            // Receive 0, 1, 2
  std::vector<std::pair<int32_t, std::string>> status;  // Status value -> text
  static DeviceRowTexts Load(const SettingsFiles& files);
};

DeviceRow MakeDeviceRow(const DeviceRecord& record, const DeviceRowTexts& texts);

// FillDeviceList's reading: one row per slot of Type below 99, from Device01
// up to the first slot without "Type".
std::vector<DeviceRow> ReadDeviceRows(const DeviceRegistry& registry, const DeviceRowTexts& texts);

// <0 when a sorts before b, 0 equal, >0 after, by `column` with its flag.
int CompareDeviceRows(const DeviceRow& a, const DeviceRow& b, int column, bool flag);
// A stable sort by one column, so that equal rows keep their order.
void SortDeviceRows(std::vector<DeviceRow>& rows, int column, bool flag);

// The sort state of a list: the current and previous column and one flag per
// column, all set at the start.
struct DeviceSortState {
  int column = 0;
  int previous = 0;
  std::array<bool, kDeviceColumns> flags{true, true, true, true, true, true};

  // A column click: the column becomes current; a second click on the same
  // column inverts its flag. Answers the flag to sort with.
  bool Click(int clicked);
  bool flag() const { return flags[static_cast<std::size_t>(column)]; }
};

}  // namespace zep::devmgr
