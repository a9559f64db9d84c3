// Device start and stop as the device-control thread runs them, in this
// process over the scripted driver: Device rows before, a control event or a
// stop, rows after, and the driver calls the driver's journal shows. Also
// the parameter block the driver gets, the row's capability columns, the
// device folders and the event word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "device_control.h"
#include "device_start_work.h"
#include "device_types.h"
#include "engine_state.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;

constexpr const char* kSubkey = "SOFTWARE\\Test\\DeviceControl";

std::string scripted_driver() { return std::string(ZEP_TEST_LIB_DIR) + "/ScriptedFaxCtrl.so"; }

// A Device row: its port and state, and what a case cares about.
struct Row {
  // The defaults let a case name just what it depends on. port_new is a port change that waits for
  // the next start; type 0 has the scripted driver and type 1 has none.
  std::string port;
  int32_t start = 0;
  int32_t status = 0;
  int32_t type = 0;
  std::string port_new = {};
};
// A row's state after the case.
struct State {
  std::string port;
  int32_t start;
  int32_t status;
  bool operator==(const State&) const = default;
};
// The test framework uses this to print a State when a comparison fails. It finds the operator
// through the type's own namespace, so it has to stay beside State.
std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << s.port << " " << s.start << "/" << s.status;
}

// What a case does.
enum class Action { kEvent, kStopAll, kStopPort };

// A journal line shortened to "<export> <port> <result>".
std::vector<std::string> driver_calls(const std::string& journal) {
  // Turns each driver call in the journal into a short text in call order. A line whose second
  // field is "FaxCtrlStart", with port=a and result=0 among the others, becomes "Start a 0".
  std::vector<std::string> calls;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');) fields.push_back(part);
    // Lines with fewer than two fields, or whose event is not a driver export, are skipped. The
    // check also makes the access to fields[1] and its substr(7) below valid.
    if (fields.size() < 2 || fields[1].rfind("FaxCtrl", 0) != 0) continue;
    std::string port, result;
    for (const std::string& f : fields) {
      if (f.rfind("port=", 0) == 0) port = f.substr(5);
      if (f.rfind("result=", 0) == 0) result = f.substr(7);
      if (f.rfind("refused=", 0) == 0) result = f.substr(8);  // a port already started
    }
    calls.push_back(fields[1].substr(7) + " " + port + " " + result);
  }
  return calls;
}

// One journal line's value of `key`, of the first call of `event`.
std::optional<std::string> journal_value(const std::string& journal, const std::string& event, const std::string& key) {
  // The search stops at the first line of the event: if that call did not log the key, the answer
  // is nullopt even when a later call did.
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    // The tabs on both sides make the event match as a whole field, so a longer name that contains
    // it does not count. In the same way the "=" after the key below keeps param1 from matching
    // param10.
    if (line.find("\t" + event + "\t") == std::string::npos) continue;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');)
      if (part.rfind(key + "=", 0) == 0) return part.substr(key.size() + 1);
    return std::nullopt;
  }
  return std::nullopt;
}

// The fixture keeps one database connection to write Device rows and read them back, while the
// tests call the device-control functions directly in this process. The driver is a library
// steered by driver.ini, and its journal shows which calls reached it.
class DeviceControl : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    // The short waits keep the retry cases quick. DLL 00 names a driver for type 0 alone. The
    // Capability00 and Parameter00 values are the type defaults that later tests expect wherever
    // neither the row, the model file nor the driver gives a value.
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey,
        zep::testing::quorrel_ini(kSubkey,
                                  "Device Safe Wait=0\nDevice Busy Retry Wait=10\nDevice Stop Timer=200\n"
                                  "Debug=0xffffff\nDB Semaphore Timer=300\n",
                                  "[Device]\nDLL 00=" + scripted_driver() +
                                      "\n[Capability00]\nproduct_name=Type Default\nmanufacturer=Maker\n"
                                      "send_res=3\nrecv_color=7\n"
                                      "[Parameter00]\nparam_num=9\nparam1=type1\nparam2=type2\nparam8=type8\n")));
    database_.emplace(create_database());
    ASSERT_NO_FATAL_FAILURE(start_core());
    // The profile and the environment variable naming it are in place before bind_device_types, so
    // the driver has its script from its first call. The binding itself needs the started core,
    // because it reads the ini path and Directory Path from the shared block.
    profile_ = root_ / "driver.ini";
    ::setenv("ZEP_SCRIPTED_FAXCTRL", profile_.c_str(), 1);
    write_profile("");
    q::bind_device_types(block(), std::string(block().ini_path), block().cfg.DirectoryPath);
    // A driver that did not load would make every case fail in a confusing way, so the setup ends
    // here instead.
    ASSERT_NE(q::driver_of(0), nullptr);
    // With 2 a failed capability query stops the start, the strictest of the values the tests use.
    block().getcap_before_start = 2;
  }
  void TearDown() override {
    // The drivers are released while the shared block still exists, and the connection is closed
    // before the base class takes the core down.
    q::release_drivers(block(), true);
    database_.reset();
    zep::testing::QuorrelCoreTest::TearDown();
  }

  // Valid once start_core() has run, since the pointer is dereferenced without a check.
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  fs::path journal_file() const { return root_ / "journal.txt"; }
  std::string journal() const { return zep::testing::read_whole_file(journal_file()); }

  // The driver's script: [*] with the journal, then `sections`. The journal
  // starts empty.
  void write_profile(const std::string& sections) {
    // The error code overload is used so that a journal that does not exist yet raises no
    // exception.
    std::error_code ignored;
    fs::remove(journal_file(), ignored);
    // Values under [*] hold for all ports; a section named after a port, such as "[h]" with
    // GetDevCap=-7, scripts that port's answers.
    root_.write("driver.ini", "[*]\nproduct_name=Model A\nmanufacturer=Maker A\nJournal=" + journal_file().string() +
                                  "\n" + sections);
  }
  // Replaces the whole table. The ids follow the order of the list, which is what states() sorts
  // by and what the start order case checks.
  void insert(const std::vector<Row>& rows) {
    database_->execute("DELETE FROM Device");
    for (const Row& r : rows)
      database_->execute("INSERT INTO Device (name, port, port_new, type, start, status) VALUES ('d', ?, ?, ?, ?, ?)",
                         {r.port, r.port_new, r.type, r.start, r.status});
  }
  std::vector<State> states() {
    std::vector<State> out;
    auto rows = database_->open_recordset("SELECT port, start, status FROM Device ORDER BY id");
    for (; !rows.eof(); rows.move_next())
      out.push_back({rows.get_text(0), static_cast<int32_t>(rows.get_int(1)), static_cast<int32_t>(rows.get_int(2))});
    return out;
  }
  // Reads the first row's first column without a check for an empty result, so the query has to
  // match a row. The same goes for text() and id_of().
  int64_t value(const std::string& sql) { return database_->open_recordset(sql).get_int(0); }
  std::string text(const std::string& sql) { return database_->open_recordset(sql).get_text(0); }
  int32_t id_of(const std::string& port) {
    return static_cast<int32_t>(value("SELECT id FROM Device WHERE port='" + port + "'"));
  }

  fs::path profile_;
  // Held as an optional so that it can be opened in SetUp and closed in TearDown ahead of the
  // core.
  std::optional<zep::db::Database> database_;
};

TEST_F(DeviceControl, RowsMoveThroughTheStatesAndTheDriverIsCalledAsTheyAsk) {
  // The members from result on have defaults, so a case spells them out only up to the last one it
  // changes: the success result, the strict capability query, no test flag and three calls to a
  // busy driver.
  struct Case {
    const char* name;
    std::vector<Row> before;
    Action action;
    std::vector<State> after;
    std::vector<std::string> calls;
    int32_t result = 0;
    std::string script = {};
    int32_t getcap = 2;
    int32_t test_flag = 0;
    int32_t retry_count = 3;
    const char* stop_port = nullptr;
  };
  // In the rows, start 0 is stopped, 1 started, 2 waiting for a stop of its port, 4 without a
  // driver and 10 a failed start. Status 2 asks for a start, 5 keeps the device out of service and
  // 512 follows a successful start. A stop puts status back to 2 but leaves a 5 alone, as r4
  // shows. r5 has no driver, so its row is reset without a call. Each case has ports of its own,
  // because the driver stays loaded between cases and refuses a port already started.
  const Case cases[] = {
      {"a waiting device is started", {{"a", 0, 2}}, Action::kEvent, {{"a", 1, 512}}, {"GetDevCap a 0", "Start a 0"}},
      {"a failed start is tried again", {{"b", 10, 2}}, Action::kEvent, {{"b", 1, 512}}, {"GetDevCap b 0", "Start b 0"}},
      {"a device kept out of service is not started", {{"c", 0, 5}}, Action::kEvent, {{"c", 0, 5}}, {}},
      {"a type without a driver is marked", {{"d", 0, 2, 1}}, Action::kEvent, {{"d", 4, 2}}, {}},
      {"a started device reporting 4 is restarted",
       {{"e", 1, 4}},
       Action::kEvent,
       {{"e", 1, 512}},
       {"End e 0", "GetDevCap e 0", "Start e 0"}},
      {"a started device reporting 2 is restarted",
       {{"e2", 1, 2}},
       Action::kEvent,
       {{"e2", 1, 512}},
       {"End e2 0", "GetDevCap e2 0", "Start e2 0"}},
      {"a busy device is not restarted", {{"f", 3, 1}, {"f2", 3, 33}}, Action::kEvent, {{"f", 3, 1}, {"f2", 3, 33}}, {}},
      {"no capability query with GetCap 0", {{"g", 0, 2}}, Action::kEvent, {{"g", 1, 512}}, {"Start g 0"}, 0, "", 0},
      {"a failed query goes on with defaults with GetCap 1",
       {{"h", 0, 2}},
       Action::kEvent,
       {{"h", 1, 512}},
       {"GetDevCap h -7", "Start h 0"},
       0,
       "[h]\nGetDevCap=-7\n",
       1},
      {"a failed query stops the start with GetCap 2",
       {{"i", 0, 2}},
       Action::kEvent,
       {{"i", 10, 2}},
       {"GetDevCap i -7"},
       0,
       "[i]\nGetDevCap=-7\n"},
      {"a busy start is called three times",
       {{"j", 0, 2}},
       Action::kEvent,
       {{"j", 10, 2}},
       {"GetDevCap j 0", "Start j -2", "Start j -2", "Start j -2"},
       0,
       "[j]\nStart=-2\n"},
      {"a retry count below 1 still makes one call",
       {{"j2", 0, 2}},
       Action::kEvent,
       {{"j2", 10, 2}},
       {"Start j2 -2"},  // the capability query makes no call either
       0,
       "[j2]\nStart=-2\n",
       2,
       0,
       0},
      {"a start answered -1 fails without the test flag",
       {{"k", 0, 2}},
       Action::kEvent,
       {{"k", 10, 2}},
       {"GetDevCap k 0", "Start k -1"},
       0,
       "[k]\nStart=-1\n"},
      {"a start answered -1 counts with test flag 2",
       {{"l", 0, 2}},
       Action::kEvent,
       {{"l", 1, 512}},
       {"GetDevCap l 0", "Start l -1"},
       0,
       "[l]\nStart=-1\n",
       2,
       2},
      {"a restart whose stop fails is started all the same, then refused by the driver",
       {{"m", 1, 2}},
       Action::kEvent,
       {{"m", 10, 2}},
       {"End m -1", "End m -1", "End m -1", "GetDevCap m 0", "Start m 0", "GetDevCap m 0", "Start m -1"},
       0,
       "[m]\nEnd=-1\n"},
      {"a started device taken out of service is stopped and stays out",
       {{"n", 2, 5}},
       Action::kEvent,
       {{"n", 0, 5}},
       {"End n 0"}},
      {"a device waiting for its port's stop is left to it", {{"o", 2, 2}}, Action::kEvent, {{"o", 2, 2}}, {}},
      {"waiting devices start in id order",
       {{"p2", 0, 2}, {"p1", 0, 2}},
       Action::kEvent,
       {{"p2", 1, 512}, {"p1", 1, 512}},
       {"GetDevCap p2 0", "Start p2 0", "GetDevCap p1 0", "Start p1 0"}},
      {"a waiting port change starts the device on its new port",
       {{"q-old", 0, 2, 0, "q-new"}},
       Action::kEvent,
       {{"q-new", 1, 512}},
       {"GetDevCap q-new 0", "Start q-new 0"}},
      {"a restart stops the old port and starts the new one",
       {{"v-old", 1, 4, 0, "v-new"}},
       Action::kEvent,
       {{"v-new", 1, 512}},
       {"End v-old 0", "GetDevCap v-new 0", "Start v-new 0"}},
      {"a stop of every device ends each started one; the unreported stop is reset",
       {{"r1", 1, 0}, {"r2", 0, 2}, {"r3", 2, 0}, {"r4", 2, 5}, {"r5", 1, 0, 1}},
       Action::kStopAll,
       {{"r1", 0, 2}, {"r2", 0, 2}, {"r3", 0, 2}, {"r4", 0, 5}, {"r5", 0, 2}},
       {"End r1 0", "End r3 0", "End r4 0"}},
      {"a stop whose driver keeps failing answers -1",
       {{"s", 1, 0}},
       Action::kStopAll,
       {{"s", 0, 2}},
       {"End s -1", "End s -1", "End s -1"},
       -1,
       "[s]\nEnd=-1\n"},
      {"a busy end is asked again",
       {{"s2", 1, 0}},
       Action::kStopAll,
       {{"s2", 0, 2}},
       {"End s2 -2", "End s2 0"},
       0,
       "[s2]\nEnd=-2,0\n"},
      {"a stop of one port takes only its rows waiting for a stop",
       {{"t", 2, 0}, {"t", 1, 0}, {"u", 2, 0}},
       Action::kStopPort,
       {{"t", 0, 2}, {"t", 1, 0}, {"u", 2, 0}},
       {"End t 0"},
       0,
       "",
       2,
       0,
       3,
       "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing the script also removes the journal, so the calls compared below are those of this
    // case.
    write_profile(c.script);
    insert(c.before);
    // These three are set for every case, including those that use the defaults, because the block
    // is shared and would carry over the values of the case before.
    block().getcap_before_start = c.getcap;
    block().settings.test_flag = c.test_flag;
    block().settings.device_busy_retry_count = c.retry_count;
    int32_t result = 0;
    switch (c.action) {
      case Action::kEvent: result = q::DeviceControlEvent(); break;
      case Action::kStopAll: result = q::DeviceControlStop(nullptr); break;
      case Action::kStopPort: result = q::DeviceControlStop(c.stop_port); break;
    }
    // The result, the rows and the calls are checked apart because they can disagree: with a
    // driver that keeps failing, the stop answers -1 and yet resets the row to 0/2.
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(states(), c.after);
    EXPECT_EQ(driver_calls(journal()), c.calls);
  }
}

// A parameter is taken from the row first, then from the model file, then from the type. The row
// gives param0, its empty param1 falls back to "type1", param8 comes from the type and param9 from
// the model file, whose param_num=10 also wins over the type's 9.
TEST_F(DeviceControl, TheDriverGetsTheRowsParametersWithTheTypesDefaultsAndThePasswordIsNotLogged) {
  // The file is found through the product name the capability query returns: write_profile()
  // scripts "Model A", which gives "dev_Model A.ini".
  root_.write("models/dev_Model A.ini", "[Parameter]\nparam_num=10\nparam9=model9\n");
  // The field in the shared block is overwritten after the core has started, so the lookup has to
  // read it at the time of the start.
  zep::text::copy_to_field(block().cfg.DirectoryPath, (root_ / "models").string());
  insert({{"pa", 0, 2}});
  // param2 and param4 hold placeholders that nothing replaces. The driver must get empty texts for
  // them and not the raw marks.
  database_->execute(
      "UPDATE Device SET recv_enable=1, redial_count=4, redial_time=6, param0='row0', param1='', "
      "param2='$unreplaced$', param3='secret-pass', param4='%x8'");
  ASSERT_EQ(q::DeviceControlEvent(), 0);
  const std::string j = journal();
  struct Expected {
    const char* key;
    std::string value;
  };
  const Expected expected[] = {
      {"recv_enable", "1"},     {"redial_count", "4"},
      {"redial_time", "6"},     {"rcv_path", q::device_folder(id_of("pa"))},
      {"param_num", "10"},      {"param0", "row0"},
      {"param1", "type1"},      // empty in the row: the type's default
      {"param2", ""},           // a placeholder left unreplaced goes empty
      {"param3", "secret-pass"}, {"param4", ""},
      {"param8", "type8"},      {"param9", "model9"},
  };
  // The values are read from the journal, so they are what the driver was handed and not what the
  // row holds.
  for (const Expected& e : expected) EXPECT_EQ(journal_value(j, "FaxCtrlStart", e.key), e.value) << e.key;
  EXPECT_TRUE(fs::is_directory(q::device_folder(id_of("pa"))));
  // The row keeps its own texts; the query's parameters 8 onward are stored.
  EXPECT_EQ(text("SELECT param2 FROM Device"), "$unreplaced$");
  EXPECT_EQ(value("SELECT param_num FROM Device"), 10);
  EXPECT_EQ(text("SELECT param9 FROM Device"), "model9");
  const std::string log_text = log();
  // Both checks are needed: the mask shows that the parameter was logged at all, and the second
  // that its text was not. The journal is the driver's own file and does hold the password.
  EXPECT_NE(log_text.find("********"), std::string::npos);
  EXPECT_EQ(log_text.find("secret-pass"), std::string::npos);
}

TEST_F(DeviceControl, TheRowTakesTheQueriedCapabilitiesOrTheTypesDefaultsWithoutAQuery) {
  root_.write("models/dev_Model A.ini", "[Capability]\nsend_res=9\n");
  zep::text::copy_to_field(block().cfg.DirectoryPath, (root_ / "models").string());
  struct Case {
    int32_t getcap;
    const char* product;
    const char* manufacturer;
    int64_t send_res;  // the model file's value, else the type's
    int64_t pcsend_res;
    const char* ch0_number;
  };
  // With the query, the product name leads to the model file, whose send_res=9 wins over the
  // type's 3, and the scripted pcsend_res and number arrive. With GetCap 0 there is no product
  // name and so no model file, which leaves the type's 3 and empty columns. recv_color is 7 both
  // times, as the type alone sets it.
  const Case cases[] = {
      {2, "Model A", "Maker A", 9, 5, "0123"},
      {0, "", "", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.getcap);
    // The port name doubles as the section name in the script, so "cap2" and "cap0" each get the
    // same scripted answers and the difference comes from the setting.
    const std::string port = "cap" + std::to_string(c.getcap);
    write_profile("[" + port + "]\npcsend_res=5\nch0_number=0123\n");
    insert({{port, 0, 2}});
    block().getcap_before_start = c.getcap;
    ASSERT_EQ(q::DeviceControlEvent(), 0);
    EXPECT_EQ(text("SELECT product_name FROM Device"), c.product);
    EXPECT_EQ(text("SELECT manufacturer FROM Device"), c.manufacturer);
    EXPECT_EQ(value("SELECT send_res FROM Device"), c.send_res);
    EXPECT_EQ(value("SELECT recv_color FROM Device"), 7);
    EXPECT_EQ(value("SELECT pcsend_res FROM Device"), c.pcsend_res);
    EXPECT_EQ(text("SELECT ch0_number FROM Device"), c.ch0_number);
    EXPECT_EQ(value("SELECT start FROM Device"), 1);
  }
}

// The product name comes from the device: it names a model file only when it
// is a plain file name, so a name with separators or ".." reads nothing from
// outside the Directory Path.
TEST_F(DeviceControl, TheCapabilityQueryReadsAModelFileOnlyInsideTheDirectoryPath) {
  const fs::path models = root_ / "models";
  root_.write("models/dev_Model A.ini", "[Capability]\nrom_ver=inside\n");
  // The file is there to create the folder dev_x. With it, "dev_x/../../outside/evil.ini" below
  // models would resolve to the file in outside, so an empty rom_ver shows that the name was
  // refused and not merely that the path was broken.
  root_.write("models/dev_x/keep", "");
  root_.write("outside/evil.ini", "[Capability]\nrom_ver=outside\n");
  zep::text::copy_to_field(block().cfg.DirectoryPath, models.string());
  struct Case {
    const char* product;
    std::string model_path;
    const char* rom_ver;
  };
  const Case cases[] = {
      {"Model A", (models / "dev_Model A.ini").string(), "inside"},
      {"x/../../outside/evil", "", ""},
      {"x\\..\\..\\outside\\evil", "", ""},
      {"..", "", ""},
  };
  std::string sections;
  // Each product name gets a port of its own, m0 to m3, matching the index used in the query
  // below.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    sections += "[m" + std::to_string(i) + "]\nproduct_name=" + cases[i].product + "\n";
  write_profile(sections);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.product);
    FaxCtrl_DevCap cap{};
    // The preset text tells a buffer the query emptied from one it did not touch: a refused name
    // must give "".
    char model_path[256] = "unset";
    ASSERT_EQ(q::DeviceControlGetDevCap(0, ("m" + std::to_string(i)).c_str(), &cap, nullptr, nullptr, model_path, 0), 0);
    // The name itself is handed back unchanged; a refused one just leads to no model file.
    EXPECT_STREQ(cap.product_name, c.product);
    EXPECT_EQ(std::string(model_path), c.model_path);
    EXPECT_STREQ(cap.rom_ver, c.rom_ver);
  }
}

TEST_F(DeviceControl, TheStopRemovesDeviceFoldersOnlyWhenDebugDoesNotKeepThem) {
  struct Case {
    int32_t debug;
    const char* port;  // null: every device
    bool device_folder_kept;
    bool common_folder_kept;
  };
  // 0xffffff and 0xffffdf differ in the bit 0x20, which keeps the folders when set. A stop of one
  // port removes that device's folder but spares the common one, which other devices may still
  // use.
  const Case cases[] = {
      {0xffffff, nullptr, true, true},
      {0xffffdf, nullptr, false, false},
      {0xffffdf, "w", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.debug) + (c.port ? c.port : " all"));
    write_profile("");
    // A stop of one port takes rows with start 2, a stop of all also those with 1, so the row is
    // set to what the case's stop will act on.
    insert({{"w", c.port ? 2 : 1, 0}});
    const fs::path device = q::device_folder(id_of("w"));
    const fs::path common = q::device_folder(0);
    fs::create_directories(device);
    fs::create_directories(common);
    // With a file inside, the folder goes away only if its contents are removed too.
    std::ofstream(device / "received.tif") << "image";
    block().settings.debug_mask = c.debug;
    EXPECT_EQ(q::DeviceControlStop(c.port), 0);
    EXPECT_EQ(fs::exists(device), c.device_folder_kept);
    EXPECT_EQ(fs::exists(common), c.common_folder_kept);
  }
}

TEST_F(DeviceControl, AStopOfOnePortRepairsTheInterruptedEntriesOfItsDeviceOnly) {
  // cl1 has start 2 so that the stop of its port takes it; cl2 is running and must be left out.
  insert({{"cl1", 2, 0}, {"cl2", 1, 0}});
  const int32_t stopped = id_of("cl1");
  const int32_t other = id_of("cl2");
  for (int32_t device : {stopped, other})
    database_->execute("INSERT INTO FaxLogEntry (faxlog, status, device) VALUES (1, 110, ?)", {device});
  // The target lists statuses between slashes, and the status in the same slot replaces them. The
  // entry of cl1 goes from 110 to 123, while the one of cl2, equal but for its device, stays at
  // 110.
  zep::text::copy_to_field(block().engine.devctrl_faxlog_cleanup_target[0], "/110/");
  block().engine.devctrl_faxlog_cleanup_status[0] = 123;
  EXPECT_EQ(q::DeviceControlStop("cl1"), 0);
  EXPECT_EQ(value("SELECT status FROM FaxLogEntry WHERE device=" + std::to_string(stopped)), 123);
  EXPECT_EQ(value("SELECT status FROM FaxLogEntry WHERE device=" + std::to_string(other)), 110);
}

TEST_F(DeviceControl, TheEventWaitsForCallbacksAndLeavesTheEventWordClear) {
  insert({{"x", 0, 2}});
  // The bit 0x1000 stands for any bit that is not the event's own. It has to survive both the
  // postponed and the completed run.
  q::event_word(block()).store(q::kEventRefresh | 0x1000);
  q::callback_count_word(block()).store(1);
  // With a callback still counted the event answers 1 and does nothing: the row still waits and
  // the refresh request is still set, so the next run can pick both up.
  EXPECT_EQ(q::DeviceControlEvent(), 1);
  EXPECT_EQ(states(), (std::vector<State>{{"x", 0, 2}}));
  EXPECT_EQ(q::event_word(block()).load(), q::kEventRefresh | 0x1000);

  q::callback_count_word(block()).store(0);
  EXPECT_EQ(q::DeviceControlEvent(), 0);
  EXPECT_EQ(states(), (std::vector<State>{{"x", 1, 512}}));
  // The refresh was done; "running" is clear again; other bits stay.
  EXPECT_EQ(q::event_word(block()).load(), 0x1000);
}

TEST_F(DeviceControl, TheEventIsBusyWhileAnotherProcessHoldsTheSession) {
  insert({{"y", 0, 2}});
  zep::testing::SessionPeer peer(work());
  ASSERT_TRUE(peer.ready()) << peer.first_line();
  // While the peer holds this session the event cannot take it and has to answer 1.
  ASSERT_EQ(peer.ask("open 8"), "open 1");
  EXPECT_EQ(q::DeviceControlEvent(), 1);
  EXPECT_EQ(states(), (std::vector<State>{{"y", 0, 2}}));
  // The running bit must also be cleared on the way out of a busy run, not just after a completed
  // one.
  EXPECT_EQ(q::event_word(block()).load() & q::kEventControlRunning, 0);
  ASSERT_EQ(peer.ask("close 8"), "close 1");
  // The same call succeeds once the peer has let go, without the row being written again, so a
  // busy answer puts the work off and does not lose it.
  EXPECT_EQ(q::DeviceControlEvent(), 0);
  EXPECT_EQ(states(), (std::vector<State>{{"y", 1, 512}}));
}

}  // namespace
