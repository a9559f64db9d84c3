// The Device table's row mapping over a real Quorrel.mdb, inside a held
// device session: a device written from records comes back as the same
// records (every column of both directions), Null columns and reserved
// fields read as 0, texts are cut to their field at a character, a waiting
// port_new is reported as the port, the row count, and the per-model file
// name that refuses names leading out of its folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core_fixture.h"
#include "db_session.h"
#include "device_table.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
namespace db = zep::db;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceTable";
constexpr const char* kNoDeviceSql = "SELECT * FROM Device WHERE (0=1)";

// A device with a distinct value in every field the table keeps.
QUORREL_DEVINFO sample_device() {
  QUORREL_DEVINFO info;
  std::memset(&info, 0, sizeof info);
  QUORREL_DEVCAP& cap = info.cap;
  zep::text::copy_to_field(cap.manufacturer, "Maker Co.");
  zep::text::copy_to_field(cap.product_name, "FX-100 改");
  zep::text::copy_to_field(cap.rom_ver, "1.02");
  zep::text::copy_to_field(cap.pcsend_password, "secret12");
  // type ... pcsend_password_len are 31 int32 in a row.
  int32_t* number = &cap.type;
  for (int i = 0; i < 31; ++i) number[i] = 1000 + i;
  cap.pcsend_redialset = 2000;
  info.ch.ch_num = 4;
  for (int c = 0; c < 4; ++c) {
    QUORREL_DEVCHANNEL& channel = info.ch.channel[c];
    channel.type = 10 * c + 1;
    channel.side = 10 * c + 2;
    channel.sendspd = 10 * c + 3;
    channel.recvspd = 10 * c + 4;
    channel.redial_count = 10 * c + 5;
    channel.redial_time = 10 * c + 6;
    zep::text::copy_to_field(channel.number, "03-1234-000" + std::to_string(c));
  }
  QUORREL_DEVPARAM& param = info.param;
  zep::text::copy_to_field(param.name, "2F fax");
  param.recv_enable = 1;
  param.send_priority = 3;
  param.redial_count = 4;
  param.redial_time = 5;
  for (int i = 0; i < 8; ++i) zep::text::copy_to_field(param.param[i], "value " + std::to_string(i));
  return info;
}

class DeviceTable : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=DeviceTable\nDB Semaphore Timer=2000\n")));
    create_database();
    ASSERT_NO_FATAL_FAILURE(start_core());
    session_.emplace(q::kSessionDevice);
    ASSERT_TRUE(session_->granted());
  }
  void TearDown() override {
    session_.reset();
    QuorrelCoreTest::TearDown();
  }

  // Adds a row written from `info` through the write functions, with the
  // columns they leave alone set here; its id.
  int32_t add_device(const QUORREL_DEVINFO& info, const char* port, const char* port_new, int32_t status,
                     int32_t start, int32_t ch0_status) {
    q::Table table(kNoDeviceSql, q::kOpenDynaset);
    EXPECT_TRUE(table.is_open());
    db::Recordset& row = table.recordset();
    row.add_new();
    q::write_device_capabilities(row, info.cap);
    q::write_device_channels(row, info.ch);
    q::write_device_parameters(row, info.param);
    row.set("port", port);
    row.set("port_new", port_new);
    row.set("status", status);
    row.set("start", start);
    row.set("ch0_status", ch0_status);
    return static_cast<int32_t>(row.update());
  }

  // Executes one statement on the file (outside the session's tables).
  void execute(const std::string& sql, db::Params params = {}) {
    db::Database database = db::Database::open(db_file());
    database.execute(sql, params);
  }

  // The record of device `id`, read into a record first filled with 0xEE.
  QUORREL_DEVINFO read_device(int32_t id, double read_time = 0) {
    QUORREL_DEVINFO info;
    std::memset(&info, 0xEE, sizeof info);
    q::Table table(q::kDeviceByIdSql, q::kOpenSnapshot, {id});
    EXPECT_TRUE(table.is_open());
    if (table.is_open()) q::fill_device_info(table.recordset(), info, read_time);
    return info;
  }

  std::optional<q::Session> session_;
};

TEST_F(DeviceTable, ARecordWrittenComesBackWhole) {
  const QUORREL_DEVINFO written = sample_device();
  const int32_t id = add_device(written, "192.0.2.7", nullptr, 0x21, 1, 7);
  ASSERT_GT(id, 0);

  QUORREL_DEVINFO expected = written;
  expected.id = id;
  expected.ch.status = 0x21;
  expected.ch.start = 1;
  expected.ch.read_time = 45000.25;
  expected.ch.channel[0].status = 7;
  zep::text::copy_to_field(expected.param.port, "192.0.2.7");

  const QUORREL_DEVINFO read = read_device(id, 45000.25);
  EXPECT_EQ(read.id, expected.id);
  EXPECT_STREQ(read.cap.product_name, expected.cap.product_name);
  EXPECT_EQ(read.cap.pcsend_redialset, 2000);
  EXPECT_STREQ(read.ch.channel[3].number, "03-1234-0003");
  EXPECT_STREQ(read.param.param[7], "value 7");
  // Every byte, reserved fields and the unused ends of texts included.
  EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
}

TEST_F(DeviceTable, NullColumnsReadAsZeroAndTextsAreCutAtACharacter) {
  // A row with nothing but a name and over-long texts: every other field,
  // reserved ones included, must read as 0.
  const std::string long_name(200, 'n');
  std::string long_product;
  for (int i = 0; i < 60; ++i) long_product += "あ";  // 180 bytes, 60 characters
  execute("INSERT INTO Device (name, product_name, pcsend_password) VALUES (?, ?, ?)",
          {long_name, long_product, "abcdefghijklmnopqrst"});

  const QUORREL_DEVINFO read = read_device(1);
  QUORREL_DEVINFO expected;
  std::memset(&expected, 0, sizeof expected);
  expected.id = 1;
  zep::text::copy_to_field(expected.param.name, long_name);
  std::string cut_product;
  for (int i = 0; i < 42; ++i) cut_product += "あ";  // 126 bytes: a 43rd would not fit in 127
  std::memcpy(expected.cap.product_name, cut_product.data(), cut_product.size());
  // The record keeps the first 15 characters of the 20 stored.
  std::memcpy(expected.cap.pcsend_password, "abcdefghijklmno", 15);
  EXPECT_STREQ(read.cap.pcsend_password, "abcdefghijklmno");
  EXPECT_EQ(std::string(read.cap.product_name), cut_product);
  EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
}

TEST_F(DeviceTable, AWaitingNewPortIsReportedAsThePort) {
  struct Case {
    const char* name;
    const char* port_new;  // nullptr: Null
    const char* reported;
    bool moved;
  };
  const Case cases[] = {
      {"no new port", nullptr, "COM1", false},
      {"an empty new port", "", "COM1", false},
      {"a new port", "COM2", "COM2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = add_device(sample_device(), "COM1", c.port_new, 2, 3, 0);
    q::Table table(q::kDeviceByIdSql, q::kOpenSnapshot, {id});
    ASSERT_TRUE(table.is_open());
    const q::DevicePorts ports = q::read_device_ports(table.recordset());
    EXPECT_EQ(ports.port, "COM1");
    EXPECT_EQ(ports.moved(), c.moved);
    EXPECT_EQ(ports.reported(), c.reported);
    EXPECT_STREQ(read_device(id).param.port, c.reported);
  }
}

TEST_F(DeviceTable, WritingLeavesTheEngineAndManagerColumnsAlone) {
  const int32_t id = add_device(sample_device(), "COM1", "COM9", 0x200, 10, 5);
  execute("UPDATE Device SET refresh = 9, param_num = 12, param8 = 'p8', address_lastupdate = 40000.5 WHERE id = ?",
          {id});
  {
    q::Table table(q::kDeviceByIdSql, q::kOpenDynaset, {id});
    ASSERT_TRUE(table.is_open());
    db::Recordset& row = table.recordset();
    QUORREL_DEVINFO changed = sample_device();
    zep::text::copy_to_field(changed.param.name, "renamed");
    changed.ch.channel[0].status = 99;  // the manager's column: not written
    row.edit();
    q::write_device_capabilities(row, changed.cap);
    q::write_device_channels(row, changed.ch);
    q::write_device_parameters(row, changed.param);
    row.update();
  }
  db::Database database = db::Database::open(db_file());
  db::Recordset row = database.open_recordset(
      "SELECT name, port, port_new, status, start, refresh, param_num, param8, ch0_status, address_lastupdate "
      "FROM Device WHERE id = ?",
      {id});
  EXPECT_EQ(row.get_text("name"), "renamed");
  EXPECT_EQ(row.get_text("port"), "COM1");
  EXPECT_EQ(row.get_text("port_new"), "COM9");
  EXPECT_EQ(row.get_int("status"), 0x200);
  EXPECT_EQ(row.get_int("start"), 10);
  EXPECT_EQ(row.get_int("refresh"), 9);
  EXPECT_EQ(row.get_int("param_num"), 12);
  EXPECT_EQ(row.get_text("param8"), "p8");
  EXPECT_EQ(row.get_int("ch0_status"), 5);
  EXPECT_DOUBLE_EQ(row.get_double("address_lastupdate"), 40000.5);
}

TEST_F(DeviceTable, CountsTheRows) {
  EXPECT_EQ(q::count_devices(), 0);
  for (int i = 0; i < 3; ++i) add_device(sample_device(), "COM1", nullptr, 2, 0, 0);
  EXPECT_EQ(q::count_devices(), 3);
  fs::remove(db_file());
  EXPECT_EQ(q::count_devices(), std::nullopt);
}

TEST(DeviceModelFile, NamesAPlainFileInTheFolder) {
  struct Case {
    const char* product_name;
    const char* file;  // nullptr: no model file
  };
  const Case cases[] = {
      {"FX-100", "/opt/zep/dev_FX-100.ini"},
      {"   FX 200 ", "/opt/zep/dev_FX 200 .ini"},  // only the leading blanks go
      {"", nullptr},
      {"    ", nullptr},
      {"../../etc/passwd", nullptr},
      {"a/b", nullptr},
      {"a\\b", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product_name);
    const auto file = q::model_file_path("/opt/zep", c.product_name);
    if (c.file == nullptr) {
      EXPECT_EQ(file, std::nullopt);
    } else {
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->string(), c.file);
    }
  }
}

}  // namespace
