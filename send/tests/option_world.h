// The options dialog's tests: a PanelWorld with the send panel loaded and the
// options dialog opened over it (loaded and past its first activation, not
// shown, so no window-system activation runs in between).
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QTabBar>

#include <string>

#include "panel_world.h"
#include "qt_pump.h"
#include "zep/profile.h"
#include "zep/tollan/option_panel.h"

namespace zep::tollan::testing {

class OptionWorld : public PanelWorld {
 protected:
  void TearDown() override {
    delete options_.data();
    PanelWorld::TearDown();
  }

  // The dialog, opened once (and again after close()).
  OptionPanel& options() {
    if (options_.isNull()) {
      panel();
      options_ = new OptionPanel(panel_.get());
      options_->setWindowFlag(Qt::Window, true);
      options_->load();
      options_->Form_Activate();
    }
    return *options_;
  }
  // Shows the tab of frame `frame` (as a click on it does), so that its
  // controls take input.
  OptionPanel& show_frame(int frame) {
    OptionPanel& o = options();
    const bool pin_tab = o.TabStrip1()->count() == kOptionTabs;
    const int tabs[] = {1, 3, 2, 4, 5, pin_tab ? 6 : 5};
    o.TabStrip1()->setCurrentIndex(tabs[frame] - 1);
    return o;
  }
  // Shown and active, for the tests of the focus.
  OptionPanel& shown() {
    OptionPanel& o = options();
    o.show();
    o.activateWindow();
    zep::testing::pump_until([&] { return QApplication::activeWindow() == &o; }, 3000);
    return o;
  }
  // OK, Cancel or Apply; OK and Cancel close the dialog.
  void press(int button) {
    options().Command2(button)->click();
    if (button != 2) zep::testing::pump_until([this] { return options_.isNull(); }, 2000);
  }

  fs::path hestor_cfg() const { return root_.settings() / "Hestor.cfg"; }
  std::string norbel(const std::string& section, const std::string& key) const {
    return zep::profile::find_string(root_.norbel(), section, key).value_or("<missing>");
  }
  std::string dev_ini(const std::string& section, const std::string& key) const {
    return zep::profile::find_string(root_.dev_ini(), section, key).value_or("<missing>");
  }
  // dev.ini with `count` device sections of these lines each.
  void devices(const std::vector<std::string>& sections, const std::string& configuration = "Device=2\n") {
    std::string text = "[Configuration]\nRegisteredDevices=" + std::to_string(sections.size()) + "\n" + configuration;
    for (std::size_t i = 0; i < sections.size(); ++i)
      text += "[Device0" + std::to_string(i + 1) + "]\n" + sections[i];
    root_.temp().write("faxdata/dev.ini", text);
  }
  // The texts of a combo box.
  static std::vector<std::string> items(const QComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
  }

  QPointer<OptionPanel> options_;
};

}  // namespace zep::tollan::testing
