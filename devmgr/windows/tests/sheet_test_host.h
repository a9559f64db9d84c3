// What the sheet and search-settings tests share: an offscreen Qt
// application, a recording DeviceListHost over a DevmgrRoot's settings, a
// dev.ini writer for a row of devices, and Enter keys sent to a control.
#pragma once

#include <gtest/gtest.h>

// The fax core's headers come before Qt's, whose "slots" macro they would meet.
#include "zep/devmgr/fax_core_binding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "offscreen_app.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/sheet_frame.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/list_host.h"

namespace zep::dovrik::testing {

// Records what the dialogs ask of the list view, in order.
class RecordingHost : public DeviceListHost {
 public:
  explicit RecordingHost(zep::devmgr::SettingsFiles files) : files_(std::move(files)) {}

  QWidget* window() override { return nullptr; }
  zep::devmgr::SettingsFiles& settings() override { return files_; }
  zep::devmgr::FaxCoreBinding& core() override { return core_; }
  void AddDeviceRow(const zep::devmgr::DeviceRecord&) override { calls.push_back("AddDeviceRow"); }
  void PostDeviceCount() override { calls.push_back("PostDeviceCount"); }
  void PostToFrame(uint32_t message, uintptr_t wparam) override {
    calls.push_back("PostToFrame " + std::to_string(message) + " " + std::to_string(wparam));
  }
  void ListRedraw() override { calls.push_back("ListRedraw"); }
  void StopRefreshTimer() override { calls.push_back("StopRefreshTimer"); }
  void StartRefreshTimer() override { calls.push_back("StartRefreshTimer"); }
  int DeleteAllDevices() override {
    calls.push_back("DeleteAllDevices");
    return 0;
  }
  void SearchDevices() override { calls.push_back("SearchDevices"); }

  std::vector<std::string> calls;

 private:
  zep::devmgr::SettingsFiles files_;
  zep::devmgr::FaxCoreBinding core_;
};

// One [DeviceNN] section per device, from Device01 on.
struct TestDevice {
  int type = 0;
  std::string name;
  int priority = 0;
};
inline std::string DevIniOf(const std::vector<TestDevice>& devices, const std::string& extra = "") {
  std::string text;
  int slot = 0;
  for (const auto& d : devices) {
    ++slot;
    const std::string section = std::string(slot < 10 ? "Device0" : "Device") + std::to_string(slot);
    text += std::string("[") + section + "]\nType=" + std::to_string(d.type) + "\nDisplayName=" + d.name +
            "\nPriority=" + std::to_string(d.priority) + "\nPort=port" + std::to_string(slot) + "\n";
  }
  return text + extra;
}

// Enter pressed on `widget`, as the dialog's key handling sees it.
inline void PressEnter(QWidget* widget) {
  widget->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// The objectName of the control that has (or will get) the focus.
inline std::string FocusOf(QWidget& dialog) {
  QWidget* focus = dialog.focusWidget();
  return focus == nullptr ? "" : focus->objectName().toStdString();
}

// The control `id` of a dialog, as type W.
template <typename W>
W* Find(QWidget& dialog, const char* id) {
  auto* widget = dialog.findChild<W*>(id);
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// After OK: accepted without a box when `text` is empty, else still open
// with that one box, page `page` shown and the focus on `focus` (not
// looked at when empty: a disabled control cannot take it).
inline void ExpectOkOutcome(SheetFrame& sheet, const std::vector<std::string>& shown, const char* text, int page,
                            const char* focus) {
  if (*text == '\0') {
    EXPECT_EQ(sheet.result(), kSheetOk);
    EXPECT_TRUE(shown.empty());
    return;
  }
  EXPECT_EQ(sheet.result(), 0) << "the sheet stays open";
  EXPECT_EQ(shown, std::vector<std::string>{text});
  EXPECT_EQ(sheet.current_page(), page);
  if (*focus != '\0') {
    EXPECT_EQ(FocusOf(sheet), focus);
  }
}

}  // namespace zep::dovrik::testing
