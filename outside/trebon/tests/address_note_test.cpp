// Tests of ZepGetAddressNote against the real chain: Trebon.so called
// in-process, the device command service Tamsel and the port library
// Rostal.so as the installation has them, and the directly connected device
// (direct_device.py) on a pseudo-terminal. Covered: the phone book written as
// DevPhone.csv in Trebon's line form (from the device's CP932), a busy reply
// while another client's scan holds the device, no answer from the device, and no
// service at all, each leaving an older DevPhone.csv as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "child_process.h"
#include "device_service_root.h"
#include "zep/library.h"
#include "zep/trebon.h"

namespace {

using zep::testing::whole_file;

using AddressNoteFn = decltype(&ZepGetAddressNote);

class AddressNote : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = zep::library::Library::open_in_folder(ZEP_TEST_BIN_DIR, "Trebon.dll");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    note_ = library_.function<AddressNoteFn>("ZepGetAddressNote");
    ASSERT_NE(note_, nullptr);
    root_.root().write("faxdata/DevPhone.csv", "older\r\n");
  }
  int32_t note() { return note_(root_.bin().c_str(), (root_.fax_data().string() + "/").c_str()); }
  std::string phone_file() const { return whole_file(root_.fax_data() / "DevPhone.csv"); }

  zep::testing::DeviceServiceRoot root_;
  zep::library::Library library_;
  AddressNoteFn note_ = nullptr;
};

TEST_F(AddressNote, PhoneBookIsWrittenInTrebonsLineForm) {
  ASSERT_TRUE(root_.start(R"({"phone_book": "本社,0312345678,ほんしゃ\r\n支店,0698765432\nno number,\n"})"));
  ASSERT_EQ(note(), 0);
  EXPECT_EQ(phone_file(), "本社\t\t0312345678\t\tほんしゃ\r\n支店\t\t0698765432\t\t\r\n");
  // Each line is one that the split call takes apart.
  char name[TREBON_ADDRESS_PART_SIZE], number[TREBON_ADDRESS_PART_SIZE], reading[TREBON_ADDRESS_PART_SIZE];
  const auto split = library_.function<decltype(&ZepGetAddressSplit3)>("ZepGetAddressSplit3");
  ASSERT_EQ(split("本社\t\t0312345678\t\tほんしゃ", name, number, reading), 0);
  EXPECT_STREQ(number, "0312345678");
  for (const auto& entry : std::filesystem::directory_iterator(root_.fax_data()))
    EXPECT_EQ(entry.path().extension(), ".csv") << "no temporary file left: " << entry.path();
}

TEST_F(AddressNote, BusyServiceIsWorthAnotherTry) {
  // While a scan runs, no phone-book fetch (class 11) may start.
  root_.protocol("mtx5_DirectScan", "0,1,2,3,4,6,7,8,10,12");
  ASSERT_TRUE(root_.start("{}"));
  // Another process holds the scan class until it closes the port.
  zep::testing::ChildProcess other({std::string(ZEP_TEST_BIN_DIR) + "/tamsel_client_helper", "", root_.bin().string(),
                                    "15000"},
                                   zep::testing::ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  ASSERT_TRUE(other.write_line("open"));
  ASSERT_EQ(other.read_line(std::chrono::seconds(30)).value_or(""), "0");
  ASSERT_TRUE(other.write_line("send 000000000e000000"));  // command 14: scan
  EXPECT_TRUE(other.read_line(std::chrono::seconds(30)).value_or("").starts_with("0 "));
  EXPECT_EQ(note(), -2);
  EXPECT_EQ(phone_file(), "older\r\n");
}

TEST_F(AddressNote, SilentDeviceIsNoAnswer) {
  root_.protocol("Command Timer", "1");
  ASSERT_TRUE(root_.start(R"({"silent": [8]})"));
  EXPECT_EQ(note(), -3);
  EXPECT_EQ(phone_file(), "older\r\n");
}

TEST_F(AddressNote, NoServiceIsNoDevice) {
  // No service runs and the program folder has none to start.
  std::filesystem::remove(root_.bin() / "Tamsel");
  EXPECT_EQ(note(), TREBON_NO_DEVICE_SIDE);
  EXPECT_EQ(phone_file(), "older\r\n");
}

}  // namespace
