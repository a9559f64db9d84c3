// The device list's rows and their order: the texts a record shows (status
// and receive texts, the port or the shared folder by Type), and the order of
// a series of column clicks from a fresh list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "zep/devmgr/device_list_rows.h"

namespace {

using namespace zep::devmgr;

DeviceRowTexts texts() {
  DeviceRowTexts t;
  t.receive = {"on", "off", "impossible"};
  t.status = {{0, "ready"}, {-2, "cut off"}, {32, "paper out"}};
  return t;
}

struct RowCase {
  const char* name;
  DeviceRecord record;
  int image;
  std::vector<std::string> cells;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class Rows : public ::testing::TestWithParam<RowCase> {};

TEST_P(Rows, ARecordShowsItsTexts) {
  const RowCase& c = GetParam();
  const DeviceRow row = MakeDeviceRow(c.record, texts());
  EXPECT_EQ(row.image, c.image);
  EXPECT_EQ(std::vector<std::string>(row.texts.begin(), row.texts.end()), c.cells);
}

DeviceRecord device(int32_t type, int32_t status, int32_t receive) {
  DeviceRecord r;
  r.type = type;
  r.status = status;
  r.receive = receive;
  r.display_name = "Name";
  r.port = "COM1";
  r.remote_shared_directory = "\\\\PC2\\FAX1";
  r.model_name = "Model";
  r.priority = 3;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Types, Rows,
    ::testing::Values(
        RowCase{"local", device(0, 0, 0), 0, {"Name", "ready", "COM1", "Model", "3", "on"}},
        RowCase{"network", device(1, 32, 1), 1, {"Name", "paper out", "COM1", "Model", "3", "off"}},
        RowCase{"server_local", device(2, -2, 2), 2, {"Name", "cut off", "\\\\PC2\\FAX1", "Model", "3", "impossible"}},
        RowCase{"server_network", device(3, 0, 0), 2, {"Name", "ready", "\\\\PC2\\FAX1", "Model", "3", "on"}},
        // A status or receive value without a text shows an empty cell.
        RowCase{"unknown_values", device(7, 7, 5), 0, {"Name", "", "", "Model", "3", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

DeviceRow row(const char* name, const char* priority) {
  DeviceRow r;
  r.texts[kColumnName] = name;
  r.texts[kColumnPriority] = priority;
  return r;
}

std::string order(const std::vector<DeviceRow>& rows, int column) {
  std::string out;
  for (const DeviceRow& r : rows) out += (out.empty() ? "" : " ") + r.texts[static_cast<std::size_t>(column)];
  return out;
}

TEST(RowOrder, ColumnClicksFromAFreshList) {
  // Rows as a rebuild sorts them at the start: by name, ascending.
  std::vector<DeviceRow> rows = {row("beta", "2"), row("Alpha", "10"), row("alpha", "1"), row("\xC3\xA9t\xC3\xA9", "3")};
  DeviceSortState sort;
  SortDeviceRows(rows, sort.column, sort.flag());
  EXPECT_EQ(order(rows, kColumnName), "Alpha alpha beta \xC3\xA9t\xC3\xA9");  // bytes, unsigned
  struct Click {
    int column;
    const char* names;
    const char* priorities;
  };
  // The name column is already the sort column: its first click reverses;
  // Priority first sorts the larger number first, then the smaller.
  const Click clicks[] = {{kColumnName, "\xC3\xA9t\xC3\xA9 beta alpha Alpha", "3 2 1 10"},
                          {kColumnPriority, "Alpha \xC3\xA9t\xC3\xA9 beta alpha", "10 3 2 1"},
                          {kColumnPriority, "alpha beta \xC3\xA9t\xC3\xA9 Alpha", "1 2 3 10"},
                          // Name's flag stays inverted from its first click.
                          {kColumnName, "\xC3\xA9t\xC3\xA9 beta alpha Alpha", "3 2 1 10"}};
  for (const Click& click : clicks) {
    const bool flag = sort.Click(click.column);
    SortDeviceRows(rows, click.column, flag);
    EXPECT_EQ(order(rows, kColumnName), click.names) << click.column;
    EXPECT_EQ(order(rows, kColumnPriority), click.priorities) << click.column;
  }
}

TEST(RowOrder, TheRebuildReadsRegisteredSlotsUpToTheEnd) {
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Device01]\nType=0\nDisplayName=A\n[Device02]\nType=99\nDisplayName=B\n"
                     "[Device03]\nType=2\nDisplayName=C\n[Device05]\nType=1\nDisplayName=E\n");
  const DeviceRegistry registry(root.dev_ini());
  const auto rows = ReadDeviceRows(registry, texts());
  EXPECT_EQ(order(rows, kColumnName), "A C");
}

}  // namespace
