// Binding the device types: which "DLL nn" values load a driver and from
// where, which libraries count as drivers, what each type's sections put in
// its block, and that a driver stays loaded while a thread may run in it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device_types.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;

const std::string kLibs = ZEP_TEST_LIB_DIR;

class DeviceTypes : public ::testing::Test {
 protected:
  void bind(const std::string& ini_text) {
    const fs::path ini = root_.write("Quorrel.ini", ini_text);
    q::bind_device_types(*block_, ini, kLibs);
  }
  void TearDown() override { q::release_drivers(*block_, true); }

  zep::testing::TempRoot root_;
  std::unique_ptr<QUORREL_SHAREMEM> block_ = std::make_unique<QUORREL_SHAREMEM>();
};

TEST_F(DeviceTypes, DllValuesLoadFromAnAbsolutePathOrTheDirectoryPathOnly) {
  bind("[Device]\n"
       "DLL 00=" + kLibs + "/ScriptedFaxCtrl.so\n"
       "DLL 01=ScriptedFaxCtrl.dll\n"
       "DLL 02=x\n"
       "DLL 03=sub/ScriptedFaxCtrl.so\n"
       "DLL 04=Teskel.dll\n"
       "DLL 05=Missing.dll\n"
       "[Specification02]\nDevice Max=7\n[Specification03]\nDevice Max=7\n"
       "[Specification04]\nDevice Max=7\n[Specification05]\nDevice Max=7\n");
  struct Case {
    int type;
    bool driver;
    std::string dll_path;
    int32_t device_max;  // 0: the sections were not read
  };
  const Case cases[] = {
      {0, true, kLibs + "/ScriptedFaxCtrl.so", 1},
      {1, true, kLibs + "/ScriptedFaxCtrl.dll", 1},
      {2, false, "", 0},                             // too short: no driver, nothing read
      {3, false, kLibs + "/sub/ScriptedFaxCtrl.so", 0},  // a relative path is never searched for
      {4, false, kLibs + "/Teskel.dll", 7},          // loads, lacks the entries: sections still read
      {5, false, kLibs + "/Missing.dll", 0},
      {6, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(q::type_has_driver(*block_, c.type), c.driver);
    EXPECT_EQ(q::driver_of(c.type) != nullptr, c.driver);
    EXPECT_EQ(std::string(block_->devctrl[c.type].dll_path), c.dll_path);
    EXPECT_EQ(block_->devctrl[c.type].device_max, c.device_max);
  }
}

TEST_F(DeviceTypes, ATypesSectionsFillItsBlock) {
  bind("[Device]\nDLL 00=ScriptedFaxCtrl.dll\n"
       "[Specification00]\nDevice Max=4\nCancellable Status=/110/111/\n"
       "[Capability00]\nproduct_name=Generic\npcsend_res=3\npcsend_password=pw\nch1_number=123\nrouting_max=9\n"
       "[GetCapParam00]\nparam4=25\n"
       "[Parameter00]\nparam_num=40\nparam0=$DirectoryPath$/rx\noption_num=9\nopt0_depend2=%x0\nopt0_param9=$DirectoryPath$\n"
       "[GetRoutingTableParam00]\nParam1=book\ndata_len=64\n"
       "[DialOption00]\nT=t\ntone=!\nP=p\nsharp=\nsub_addr=S\n");
  const QUORREL_DEVCTRL& t = block_->devctrl[0];
  EXPECT_EQ(t.device_max, 4);
  EXPECT_STREQ(t.cancellable_status, "/110/111/");
  EXPECT_STREQ(t.capability.product_name, "Generic");
  EXPECT_EQ(t.capability.pcsend_res, 3);
  EXPECT_STREQ(t.capability.pcsend_password, "pw");
  EXPECT_STREQ(t.capability.ch[1].number, "123");
  EXPECT_EQ(t.capability.routing_max, 9);
  EXPECT_EQ(t.getcap_param[4], 25);
  // param_num and option_num are cut to what the block holds.
  EXPECT_EQ(t.parameter.param_num, 32);
  EXPECT_EQ(t.option_num, 4);
  EXPECT_EQ(std::string(t.parameter.param[0]), kLibs + "/rx");
  EXPECT_STREQ(t.option_depend[0].param[2], "%x0");
  EXPECT_STREQ(t.option_param[0].param[1], "*");
  // "$DirectoryPath$" is replaced in option values below 8 only.
  EXPECT_STREQ(t.option_param[0].param[9], "$DirectoryPath$");
  EXPECT_STREQ(t.get_routing_param.param[1], "book");
  EXPECT_EQ(t.get_routing_param.data_len, 64);
  EXPECT_EQ(t.dial_option[static_cast<uint8_t>('5')], '5');
  EXPECT_EQ(t.dial_option[static_cast<uint8_t>('T')], '!');
  EXPECT_EQ(t.dial_option[static_cast<uint8_t>('P')], 'p');
  EXPECT_EQ(t.dial_option[static_cast<uint8_t>('Q')], 0);
  EXPECT_EQ(t.dial_option[static_cast<uint8_t>('#')], 0);
  EXPECT_EQ(t.sub_addr, 'S');
  EXPECT_EQ(t.pin_start, 'P');
  EXPECT_EQ(t.pin_end, 'N');
}

TEST_F(DeviceTypes, ADriverStaysLoadedWhenAnEngineThreadDidNotEnd) {
  const std::string file = kLibs + "/ScriptedFaxCtrl.so";
  auto loaded = [&] {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  };
  bind("[Device]\nDLL 00=" + file + "\n");
  ASSERT_TRUE(loaded());
  q::release_drivers(*block_, false);
  EXPECT_EQ(block_->devctrl[0].hDll, 0u);
  EXPECT_EQ(q::driver_of(0), nullptr);
  EXPECT_TRUE(loaded());
}

}  // namespace
