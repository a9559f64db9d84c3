// Registration of the devices the searches find, the conversions between a
// device record and the fax core's device information, and deletion with its
// questions, the address book and journal runs, and a fax core that refuses.
// The fax core here is a recording stand-in; device_registration_core_test
// meets the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "removal_programs.h"
#include "zep/devmgr/device_registration.h"
#include "zep/profile.h"

namespace {

using namespace zep::devmgr;
using zep::form::MessageAnswer;

// Checks how devices enter and leave dev.ini, and how a device record is converted to and from the
// fax core's structures, against three plain functions that stand in for the core. The functions
// append each call to g_calls, so a test can compare which calls were made and in what order, next
// to the keys left in dev.ini. The fixture clears these globals, then a test writes dev.ini, calls
// DeviceRegistration and reads the file back. The deletion tests add scripted dialog answers and
// recorded runs of the removal programs.
std::vector<std::string> g_calls;
// What delete_device answers; a test sets it to -6 to make the core refuse.
int32_t g_delete_result = 0;
// Fills nothing in, so the caller goes on with its own structure; this is why a later "set" entry
// can end in an empty name.
int32_t get_info(QUORREL_DEVINFO* info) {
  g_calls.push_back("get " + std::to_string(info->id));
  return 0;
}
// Records id, priority and name, as in "set 9 4 kept".
int32_t set_param(int32_t id, QUORREL_DEVPARAM* param) {
  g_calls.push_back("set " + std::to_string(id) + " " + std::to_string(param->send_priority) + " " + param->name);
  return 0;
}
// Recorded before the answer is given, so a refused deletion appears in g_calls too.
int32_t delete_device(int32_t id) {
  g_calls.push_back("delete " + std::to_string(id));
  return g_delete_result;
}
// The leading true marks the core as bound; a default FaxCoreAccess{} is used where a test needs
// the unbound state.
const FaxCoreAccess kCore{true, &get_info, &set_param, &delete_device};

class Registration : public ::testing::Test {
 protected:
  // The globals outlive the fixture object, so calls from the test before would otherwise appear
  // in this one.
  void SetUp() override {
    g_calls.clear();
    g_delete_result = 0;
  }
  // The default of -100 makes a missing key differ from a stored 0 or -1.
  int32_t key(const std::string& section, const char* name, int32_t def = -100) {
    return zep::profile::get_int(root_.dev_ini(), section, name, def);
  }
  // Tells a missing key from one that is present but empty.
  std::string text(const std::string& section, const char* name) {
    return zep::profile::find_string(root_.dev_ini(), section, name).value_or("<missing>");
  }
  // Builds what a search hands over. cap.type stays 0, so the Type=1 expected in dev.ini does not
  // come from this structure. The texts are copied without a length check and must fit their
  // fields.
  QUORREL_DEVINFO found(const char* model, const char* port, int32_t option = 0) {
    QUORREL_DEVINFO info{};
    std::strcpy(info.cap.product_name, model);
    std::strcpy(info.param.port, port);
    info.cap.pcsend_option = option;
    info.cap.pcsend_res = 3;
    info.cap.pcsend_paperwidth = 24;
    info.param.recv_enable = 1;
    info.param.send_priority = 1;
    return info;
  }

  // Members are initialised in the order declared, and each of the next two is built from the one
  // before it; reordering them would read an object not yet constructed.
  zep::testing::DevmgrRoot root_;
  SettingsFiles files_ = root_.files();
  DeviceRegistration registration_{files_};
};

// An empty product name becomes "No Name", and the second device gets " (1)" because the first
// already holds that name. The two also differ in the option value, 0 and 4, which decides
// SectionCodeAvailable.
TEST_F(Registration, NetworkDevicesWithoutAModelNameAreNoNameAndThenNoName1) {
  DeviceRecord first;
  ASSERT_EQ(registration_.AddNetworkDeviceSection(first, found("", "192.0.2.3"), 11), kRegistered);
  DeviceRecord second;
  ASSERT_EQ(registration_.AddNetworkDeviceSection(second, found("", "192.0.2.4", 4), 12), kRegistered);
  EXPECT_EQ(text("Device01", "DisplayName"), "No Name");
  EXPECT_EQ(text("Device02", "DisplayName"), "No Name (1)");
  EXPECT_EQ(key("Device01", "AutoID"), 11);
  EXPECT_EQ(key("Device01", "Type"), 1);
  // The structure's own status is 0, so a new device's 5 is set by the registration.
  EXPECT_EQ(key("Device01", "Status"), 5);
  // Stored with the opposite sense: recv_enable 1 becomes Receive=0.
  EXPECT_EQ(key("Device01", "Receive"), 0);
  EXPECT_EQ(key("Device01", "PaperSize"), 24);
  EXPECT_EQ(key("Device01", "Resolution"), 3);
  EXPECT_EQ(text("Device01", "Port"), "192.0.2.3");
  // Department code: not supported, or supported and off.
  EXPECT_EQ(key("Device01", "SectionCodeAvailable"), 2);
  EXPECT_EQ(key("Device02", "SectionCodeAvailable"), 0);
  EXPECT_EQ(key("Device02", "TULKParameterSupport"), 2);  // no status monitor here
  EXPECT_EQ(text("Device01", "RemoteRecvJobCounter"), "<missing>");
  EXPECT_EQ(key("Configuration", "Device"), 2);
  EXPECT_EQ(key("Configuration", "RegisteredDevices"), 2);
}

// Device02 is a freed slot and is used again. Its old priority 4 does not count: one device has a
// priority, so the new one gets 1 + 1 = 2. The name joins the model with the PC part of the shared
// folder, so M1 and PC7 give "M1 - PC7".
TEST_F(Registration, AServingPcsDeviceIsNamedAfterModelAndPcAndQueuedLast) {
  root_.write_dev_ini("[Device01]\nType=1\nPriority=1\nDisplayName=x\n[Device02]\nType=99\nPriority=4\n");
  DeviceRecord record;
  record.type = kTypeNetworkDirect;
  record.model_name = "M1";
  record.port = "192.0.2.9";
  record.remote_shared_directory = "\\\\PC7\\faxacct";
  record.receive = 2;
  ASSERT_EQ(registration_.AddServerDeviceSection(record, kSearchServerNetwork, 17), kRegistered);
  EXPECT_EQ(record.slot, 2);
  EXPECT_EQ(text("Device02", "DisplayName"), "M1 - PC7");
  // The device is network-direct on the serving PC and becomes Type 3 here, because it is reached
  // through that PC.
  EXPECT_EQ(key("Device02", "Type"), 3);
  EXPECT_EQ(key("Device02", "Priority"), 2);
  EXPECT_EQ(key("Device02", "LocalDevCheckInterval"), 30);
  EXPECT_EQ(key("Device02", "RemoteRecvJobCounter"), 17);
  EXPECT_EQ(key("Device02", "Receive"), 2);
  EXPECT_EQ(text("Device02", "SectionCode"), "<missing>");

  // The same device again, and a kind that does not fit.
  DeviceRecord again = record;
  // A type that fits this search, so that the refusal is about the duplicate and not about the
  // kind.
  again.type = kTypeNetworkDirect;
  EXPECT_EQ(registration_.AddServerDeviceSection(again, kSearchServerNetwork, 17), kAlreadyRegistered);
  DeviceRecord local;
  local.type = kTypeNetworkDirect;
  EXPECT_EQ(registration_.AddServerDeviceSection(local, kSearchServerLocal, 0), kKindDoesNotFit);
  // Neither refused call may leave a third section behind.
  EXPECT_EQ(key("Device03", "Type"), -100);
}

// Fills slots 1 to 99, so both kinds of registration must fail. The 100 sections counted
// afterwards are these 99 and Configuration.
TEST_F(Registration, AFullRegistryTakesNoDeviceAndWritesNoSection) {
  std::string text_all;
  for (int slot = 1; slot <= 99; ++slot) text_all += "[" + *DeviceSectionName(slot) + "]\nType=2\nPriority=0\n";
  root_.write_dev_ini(text_all);
  DeviceRecord server;
  server.type = kTypeLocal;
  server.model_name = "M";
  EXPECT_EQ(registration_.AddServerDeviceSection(server, kSearchServerLocal, 0), kNoFreeSlot);
  DeviceRecord network;
  EXPECT_EQ(registration_.AddNetworkDeviceSection(network, found("M", "192.0.2.1"), 5), kNoFreeSlot);
  // Only the recount's counters may have been written.
  EXPECT_EQ(zep::profile::section_names(root_.dev_ini()).size(), 100u);
  // A search that finds no slot must not end in a section for slot 0.
  EXPECT_EQ(zep::profile::find_string(root_.dev_ini(), "Device00", "Type"), std::nullopt);
  EXPECT_EQ(key("Configuration", "Device"), 99);
}

struct ServerSectionCase {
  const char* name;
  std::string body;
  int result;
  int32_t receive;
};

class ServerSections : public ::testing::TestWithParam<ServerSectionCase> {};

// Reads a section from a file other than dev.ini, as a serving PC's device list.
TEST_P(ServerSections, TypeDecidesAndReceiveOneBecomesTwo) {
  zep::testing::DevmgrRoot root;
  const auto file = root.root().write("faxdata/temp_dev", "[Device01]\n" + GetParam().body);
  DeviceRegistration registration(root.files());
  DeviceRecord record;
  // No case stores 42, so finding it afterwards shows that receive was left alone.
  record.receive = 42;
  EXPECT_EQ(registration.ReadServerDeviceSection(record, 1, file.string()), GetParam().result);
  EXPECT_EQ(record.receive, GetParam().receive);
}

// Types 0 and 1 are accepted with result 0; Type 3 gives 2, 99 comes back as it is, and a missing
// or negative type gives -1. Receive is read only for accepted types: 0 stays 0, 1 becomes 2, and
// another value such as 2 leaves the record unchanged.
INSTANTIATE_TEST_SUITE_P(
    Types, ServerSections,
    ::testing::Values(ServerSectionCase{"receives", "Type=1\nReceive=0\n", 0, 0},
                      ServerSectionCase{"does_not_receive", "Type=0\nReceive=1\n", 0, 2},
                      ServerSectionCase{"receive_other", "Type=0\nReceive=2\n", 0, 42},
                      ServerSectionCase{"through_another_pc", "Type=3\nReceive=0\n", 2, 42},
                      ServerSectionCase{"deleted", "Type=99\n", 99, 42},
                      ServerSectionCase{"missing", "Receive=0\n", -1, 42},
                      ServerSectionCase{"negative", "Type=-4\n", -1, 42}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes one record through both directions, first from the core's information and then into its
// parameters, and finally pushes it. The mail server settings come from the Configuration section,
// not from the record.
TEST_F(Registration, ConversionsWithTheFaxCore) {
  root_.write_dev_ini("[Configuration]\nIFaxReceive=0\nIFaxReceivePOPServer=pop.example\n"
                      "IFaxReceivePOPAccount=box\nIFaxReceivePOPPass=boxpw\nPOPCheckInterval=3\n");
  QUORREL_DEVINFO info = found("Model Z", "192.0.2.8");
  info.id = 9;
  info.cap.type = 1;
  info.ch.status = 33;
  info.param.recv_enable = 0;
  info.param.send_priority = 4;
  std::strcpy(info.param.name, "core name");
  std::strcpy(info.param.param[4], "in@example");
  DeviceRecord record;
  record.display_name = "kept";
  // The opposite of the expected 1, so the check below proves that the field was written from
  // recv_enable 0.
  record.receive = 0;
  registration_.FillDeviceFromCore(record, info);
  EXPECT_EQ(record.auto_id, 9u);
  // A name the user already sees is not replaced by the core's "core name".
  EXPECT_EQ(record.display_name, "kept");
  EXPECT_EQ(record.model_name, "Model Z");
  EXPECT_EQ(record.receive, 1);
  EXPECT_EQ(record.status, 33);
  EXPECT_EQ(record.priority, 4);
  EXPECT_EQ(record.receive_mail_address, "in@example");

  record.receive = 0;
  record.ifax_remote_pass = "8261";
  // With this at 0 the password is withheld, so parameter 6 must be empty although the record
  // holds one.
  record.ifax_remote_pass_available = 0;
  record.ifax_mail_address = "dev@example";
  QUORREL_DEVPARAM param{};
  registration_.BuildCoreDeviceParam(record, param);
  EXPECT_STREQ(param.name, "kept");
  EXPECT_EQ(param.recv_enable, 1);
  EXPECT_STREQ(param.param[0], "dev@example");
  EXPECT_STREQ(param.param[1], "pop.example");
  EXPECT_STREQ(param.param[3], "boxpw");
  EXPECT_STREQ(param.param[6], "");
  // The check interval is multiplied by 60000: 3 becomes 180000, passed as text.
  EXPECT_STREQ(param.param[7], "180000");

  // An unbound core is detected before any function pointer is used, so g_calls stays empty.
  EXPECT_EQ(registration_.PushDeviceParamToCore(record, FaxCoreAccess{}), -1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(registration_.PushDeviceParamToCore(record, kCore), 0);
  // The stored parameters are fetched first and then written back with the record's values.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"get 9", "set 9 4 kept"}));
}

class Deletion : public Registration {
 protected:
  // Hides the base version, which must still run to clear the recorded calls.
  void SetUp() override {
    Registration::SetUp();
    // Every question is confirmed unless a test changes the answer.
    root_.dialogs().answer = MessageAnswer::Ok;
  }
  // A member of the derived class, so root_ already exists when its path is used.
  zep::testing::RemovalPrograms programs_{root_.path() / "bin"};
};

// Deleting one of two devices leaves a single one, and rotation is given up for Priority. The
// question comes before the deletion's effects, and the second text reports the new default.
TEST_F(Deletion, RotationWithTwoDevicesFallsBackToPriorityAndSaysSo) {
  root_.write_dev_ini("[Default]\nDeviceId=Rotation\nTargetID=Device01\n"
                      "[Device01]\nType=1\nAutoID=21\nPriority=1\nDisplayName=One\n"
                      "[Device02]\nType=1\nAutoID=22\nPriority=2\nDisplayName=Two\n");
  ASSERT_EQ(registration_.DeleteDevice(1, kCore), kDeleted);
  EXPECT_EQ(root_.dialogs().texts,
            (std::vector<std::string>{"Delete the device?", "The default device is now Priority."}));
  EXPECT_EQ(text("Default", "DeviceId"), "Priority");
  EXPECT_EQ(key("Device01", "Type"), 99);
  EXPECT_EQ(text("Device01", "DisplayName"), "One") << "a freed slot keeps its keys";
  EXPECT_EQ(key("Device02", "Priority"), 1);
  // Device01 leaves the core first. Device02 then moves from priority 2 to 1 and the core is told;
  // its name is empty because get_info fills nothing in.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"delete 21", "get 22", "set 22 1 "}));
  EXPECT_EQ(programs_.runs(), "Brennow start Device01\nBrennow end\nRavelle start Device01\nRavelle end\n");
  EXPECT_EQ(key("Configuration", "Device"), 1);
}

// The question changes when the device is the default, and after the deletion the default falls
// back to Priority, which accounts for the second text.
TEST_F(Deletion, TheDefaultDeviceIsAskedAboutByName) {
  root_.write_dev_ini("[Default]\nDeviceId=Device02\n[Device01]\nType=2\nPriority=0\n"
                      "[Device02]\nType=3\nPriority=0\nDisplayName=Desk\n");
  ASSERT_EQ(registration_.DeleteDevice(2, kCore), kDeleted);
  ASSERT_EQ(root_.dialogs().texts.size(), 2u);
  EXPECT_EQ(root_.dialogs().texts[0], "Desk is the default device. Delete it?");
  EXPECT_EQ(text("Default", "DeviceId"), "Priority");
  EXPECT_TRUE(g_calls.empty()) << "a serving PC's device is not in this fax core";
}

// The answer is taken before the core, the programs or dev.ini are touched, so a cancel has
// nothing to undo.
TEST_F(Deletion, CancelChangesNothing) {
  root_.write_dev_ini("[Default]\nDeviceId=Device01\n[Device01]\nType=1\nAutoID=21\nPriority=1\n");
  root_.dialogs().answer = MessageAnswer::Cancel;
  EXPECT_EQ(registration_.DeleteDevice(1, kCore), kDeleteCancelled);
  EXPECT_EQ(key("Device01", "Type"), 1);
  EXPECT_EQ(text("Default", "DeviceId"), "Device01");
  EXPECT_EQ(programs_.runs(), "");
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Deletion, ACoreRefusalKeepsTheSection) {
  root_.write_dev_ini("[Default]\nDeviceId=Priority\n[Device01]\nType=1\nAutoID=21\nPriority=1\n"
                      "[Device02]\nType=1\nAutoID=22\nPriority=2\n");
  // The core is asked before dev.ini changes, so its refusal keeps both sections and their
  // priorities, and no program runs.
  g_delete_result = -6;
  EXPECT_EQ(registration_.DeleteDevice(1, kCore), kDeleteRefused);
  EXPECT_EQ(key("Device01", "Type"), 1);
  EXPECT_EQ(key("Device02", "Priority"), 2);
  EXPECT_EQ(programs_.runs(), "");
  // Without the fax core a network-direct device stays too.
  EXPECT_EQ(registration_.DeleteDevice(1, FaxCoreAccess{}), kDeleteRefused);
  EXPECT_EQ(key("Device01", "Type"), 1);
}

// Valid slots are 1 to 99. The range is checked before any question, and dev.ini is not even
// created.
TEST_F(Deletion, ASlotOutsideTheRegistryIsRefused) {
  EXPECT_EQ(registration_.DeleteDevice(0, kCore), kDeleteRefused);
  EXPECT_EQ(registration_.DeleteDevice(100, kCore), kDeleteRefused);
  EXPECT_TRUE(root_.dialogs().texts.empty());
  EXPECT_FALSE(std::filesystem::exists(root_.dev_ini()));
}

}  // namespace
