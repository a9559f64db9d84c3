// The options dialog's device choice: the entries of Combo1 (priority,
// rotation, one per listed device) with their dev.ini section suffixes in the
// hidden twin Combo5, the stored choice dev.ini [Default] "DeviceId", the
// chosen device's state, and the save (see option_panel.h).
//
// A device is usable when its "Type" is not 99 (a free slot) and its
// "Status" is not 5; it is listed when it is usable and has a display name.
// A stored "DeviceNN" selects the entry of that section, so two devices of
// one display name stay apart.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "zep/form/settings_paths.h"
#include "zep/profile.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr const char* kPriorityTwin = "00";
constexpr const char* kRotationTwin = "-1";
constexpr const char* kDefault = "Default";
constexpr int kUnavailableStatus = 5;

int32_t dev_int(const std::string& section, const char* key, int32_t def) {
  return form::GetIniInt(section, key, GetDevIniPath(), def);
}

void write_default(const char* key, const std::string& value) {
  const std::string dev_ini = GetDevIniPath();
  if (!dev_ini.empty()) profile::write_string(dev_ini, kDefault, key, value);
}

bool usable(const std::string& section) {
  return dev_int(section, "Type", 0) != kTypeFree && dev_int(section, "Status", 0) != kUnavailableStatus;
}

// Two digits, as the section names have them.
std::string twin_of(int number) { return device_section(number).substr(6); }

}  // namespace

void OptionPanel::LoadDeviceList() {
  const std::string dev_ini = GetDevIniPath();
  const int32_t registered = dev_int("Configuration", "RegisteredDevices", 0);
  const QSignalBlocker quiet1(combo1_);
  const QSignalBlocker quiet5(combo5_);
  combo1_->clear();
  combo5_->clear();
  const auto add = [this](const std::string& text, const std::string& twin) {
    combo1_->addItem(QString::fromStdString(text));
    combo5_->addItem(QString::fromStdString(twin));
  };
  // A single directly connected device while the network fax side is off.
  if (form::GetIniInt("ZEP Control", "Network Norbel", GetSchedulerCfgPath(), 0) == 0 &&
      dev_int("Configuration", "Device", 0) == 1) {
    for (int k = 1; k <= registered; ++k) {
      const std::string section = device_section(k);
      const std::string name = GetIniValue(section, "DisplayName", dev_ini);
      if (dev_int(section, "Type", 0) != kTypeDirect || name.empty()) continue;
      add(name, twin_of(k));
      SelectDevice(0);
      combo1_->setEnabled(false);
      SetBoxColour(combo1_, false);
      return;
    }
  }
  combo1_->setEnabled(true);
  SetBoxColour(combo1_, true);
  add(GetLanguageText("PriorityList"), kPriorityTwin);
  int usable_count = 0;
  for (int k = 1; k <= registered; ++k) usable_count += usable(device_section(k)) ? 1 : 0;
  const bool rotation = usable_count > 1;
  if (rotation) add(GetLanguageText("RotationList"), kRotationTwin);
  if (registered <= 0) {
    SelectDevice(0);
    return;
  }
  for (int k = 1; k <= registered; ++k) {
    const std::string section = device_section(k);
    const std::string name = GetIniValue(section, "DisplayName", dev_ini);
    if (usable(section) && !name.empty()) add(name, twin_of(k));
  }
  // The stored choice; one that no entry offers becomes "Priority" at once.
  const std::string stored = GetIniValue(kDefault, "DeviceId", dev_ini);
  int chosen = -1;
  if (stored == "Priority") {
    chosen = 0;
  } else if (stored == "Rotation") {
    if (rotation) chosen = 1;
  } else if (stored.size() > 6 && stored.compare(0, 6, "Device") == 0) {
    chosen = combo5_->findText(QString::fromStdString(stored.substr(6)));
    if (chosen >= 0 && combo5_->itemText(chosen) == kRotationTwin) chosen = -1;
    if (chosen == 0) chosen = -1;
  }
  if (chosen < 0) {
    chosen = 0;
    if (stored != "Priority") write_default("DeviceId", "Priority");
  }
  SelectDevice(chosen);
}

void OptionPanel::SelectDevice(int index) {
  {
    const QSignalBlocker quiet1(combo1_);
    combo1_->setCurrentIndex(index);
  }
  Combo1_Click();
}

void OptionPanel::Combo1_Click() {
  EnableApply();
  {
    const QSignalBlocker quiet5(combo5_);
    combo5_->setCurrentIndex(combo1_->currentIndex());
  }
  std::string section = "Device" + combo5_->currentText().toStdString();
  GetDeviceInfo(section);
  ShowDeviceInfo();
}

void OptionPanel::ShowDeviceInfo() {
  const DeviceInfo& info = program_state().g_DeviceInfo;
  text1_[0]->setText(QString::fromStdString(info.StatusText));
  text1_[1]->setText(QString::fromStdString(info.Port));
  text1_[2]->setText(QString::fromStdString(info.PaperSizeText));
  QString resolutions = QString::fromStdString(info.ResolutionText);
  resolutions.replace("\r\n", "\n");
  text1_resolution_->setPlainText(resolutions);
}

void OptionPanel::SaveDeviceChoice() {
  if (combo1_->currentIndex() <= 0) {
    write_default("DeviceId", "Priority");
    return;
  }
  const std::string twin = combo5_->currentText().toStdString();
  if (twin == kRotationTwin) {
    const std::string stored = GetIniValue(kDefault, "DeviceId", GetDevIniPath());
    // Rotation newly chosen over another choice starts at the priority
    // device; chosen again, the scheduler's place stays.
    if (!stored.empty() && stored != "Rotation") {
      std::string target = kNoDevice;
      const int32_t registered = dev_int("Configuration", "RegisteredDevices", 0);
      for (int k = 1; k <= registered; ++k)
        if (dev_int(device_section(k), "Type", 0) != kTypeFree && dev_int(device_section(k), "Priority", 0) == 1) {
          target = device_section(k);
          break;
        }
      write_default("TargetId", target);
    }
    write_default("DeviceId", "Rotation");
    return;
  }
  const std::string section = "Device" + twin;
  write_default("DeviceId", dev_int(section, "Type", 0) == kTypeFree ? "Priority" : section);
}

}  // namespace zep::tollan
