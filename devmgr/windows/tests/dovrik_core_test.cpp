// The list view over the real fax core (Quorrel.so bound by the view's own
// binding while a child owns the engine with the scripted driver): a
// network-direct device's rename reaches the core's record, and the
// fax-server settings' mailbox reaches every core device, read back by
// QuorrelDeviceGetInfo; server mode is applied through a recording backend.
// The fax core's records before Qt (a member is named like a Qt macro).
#include "zep/devmgr/fax_core_binding.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "core_owner.h"
#include "offscreen_app.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/dovrik_view.h"
#include "zep/profile.h"
#include "zep/server_mode/recording_server_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::dovrik;

class CoreView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = std::make_unique<zep::testing::OffscreenApplication>("dovrik_core_test");
    root_ = std::make_unique<zep::testing::DevmgrRoot>();
    core_ = std::make_unique<zep::testing::CoreOwner>(*root_);
  }
  static void TearDownTestSuite() {
    core_.reset();
    root_.reset();
    app_.reset();
  }

  void SetUp() override { ASSERT_TRUE(core_ && core_->ready()); }

  // A view over the core bound from the build's folder, server mode
  // recorded.
  struct BoundView {
    zep::devmgr::SettingsFiles files = root_->files();
    zep::devmgr::FaxCoreBinding binding;
    zep::server_mode::RecordingServerBackend backend;
    std::unique_ptr<DovrikView> view;
    BoundView() {
      EXPECT_EQ(binding.Bind(fs::path(ZEP_TEST_BIN_DIR)), zep::devmgr::kBindOk);
      view = std::make_unique<DovrikView>(files, binding, backend, nullptr);
    }
  };

  QUORREL_DEVINFO core_record(int32_t id) {
    QUORREL_DEVINFO info{};
    info.id = id;
    EXPECT_EQ(core_->get_info(&info), 0);
    return info;
  }

  static inline std::unique_ptr<zep::testing::OffscreenApplication> app_;
  static inline std::unique_ptr<zep::testing::DevmgrRoot> root_;
  static inline std::unique_ptr<zep::testing::CoreOwner> core_;
};

TEST_F(CoreView, ARenamedNetworkDeviceIsRenamedInTheCore) {
  const int32_t id = core_->AddDevice("192.0.2.71", "first name");
  ASSERT_GE(id, 0);
  root_->write_dev_ini("");
  BoundView bound;
  DovrikView& view = *bound.view;
  ASSERT_TRUE(view.Start());
  // The sync gave the device a slot; rename its row.
  for (int row = 0; row < view.topLevelItemCount(); ++row) {
    if (view.topLevelItem(row)->text(0) != "first name") continue;
    view.setCurrentItem(view.topLevelItem(row));
    view.topLevelItem(row)->setSelected(true);
  }
  ASSERT_NE(view.currentItem(), nullptr);
  view.StartRename();
  ASSERT_TRUE(view.FinishRename("Reception"));
  EXPECT_STREQ(core_record(id).param.name, "Reception");
}

TEST_F(CoreView, TheServerSettingsMailboxReachesEveryCoreDevice) {
  const int32_t id = core_->AddDevice("192.0.2.72", "mailbox device");
  ASSERT_GE(id, 0);
  root_->write_dev_ini("[Configuration]\nServerService=1\n");
  BoundView bound;
  DovrikView& view = *bound.view;
  struct Case {
    int32_t ifax_receive;
    const char* server;
    const char* interval;
    int32_t recv_enable;
  } cases[] = {{0, "pop.example", "300000", 1}, {1, "", "0", 0}};
  for (const Case& c : cases) {
    ViewDialogs dialogs = ViewDialogs::Real();
    dialogs.server_settings_sheet = [&](DeviceListHost& host, zep::server_mode::ServerSettingsRecord& record) {
      EXPECT_FALSE(static_cast<DovrikView&>(host).refresh_timer_running());
      record.ifax_receive = c.ifax_receive;
      record.ifax_receive_pop_server = "pop.example";
      record.ifax_receive_pop_account = "fax";
      record.ifax_receive_pop_pass = "pw";
      record.pop_check_interval = 5;
      return kSheetOk;
    };
    view.SetDialogs(dialogs);
    view.EditServerSettings();
    const QUORREL_DEVINFO info = core_record(id);
    EXPECT_STREQ(info.param.param[1], c.server) << c.ifax_receive;
    EXPECT_STREQ(info.param.param[7], c.interval) << c.ifax_receive;
    EXPECT_EQ(info.param.recv_enable, c.recv_enable) << c.ifax_receive;
    // The record was applied: its mailbox keys are in dev.ini.
    EXPECT_EQ(zep::profile::get_int(root_->dev_ini(), "Configuration", "IFaxReceive", -1), c.ifax_receive);
    EXPECT_TRUE(view.refresh_timer_running());
  }
}

}  // namespace
