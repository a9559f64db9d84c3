// The options dialog's plain values: the send resolution and image quality
// of tab 1, the phone-book import, the scheduler's notices and the three send
// options of the last tab; the settings refresh that the load runs in full
// and every activation runs in part; the notice rows that do not apply to
// this PC (see option_panel.h).
//
// Values the controls cannot show (a "Quality" or "Receive Notice" outside
// their choices, a "Resolution" that no entry offers) are written back as
// they were read unless the user changes that control.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "zep/form/geometry.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr int kResolutionCodes = 6;
// A hidden notice row gives up its pitch, so the rows left keep their room.
constexpr int kRowPitch = 360;
constexpr const char* kSchedulerSection = "ZEP Control";
constexpr int16_t kCoverSheetNone = 2;

void set_checked(QCheckBox* box, int value) { box->setChecked(value != 0); }

int checked(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

}  // namespace

void OptionPanel::connect_settings() {
  for (int i = 0; i < kOptionChecks; ++i)
    connect(check1_[static_cast<std::size_t>(i)], &QCheckBox::toggled, this, [this, i] { Check1_Click(i); });
  connect(check2_, &QCheckBox::toggled, this, [this] { EnableApply(); });
  connect(combo2_, &QComboBox::currentIndexChanged, this, [this] {
    if (!program_state().g_bOptionLoading) m_bReceiveNoticeChanged = true;
    EnableApply();
  });
  connect(combo4_, &QComboBox::currentIndexChanged, this, [this] { EnableApply(); });
  connect(combo3_, &QComboBox::currentIndexChanged, this, [this](int index) {
    EnableApply();
    combo6_->setCurrentIndex(index);
  });
  connect(combo1_, &QComboBox::currentIndexChanged, this, [this] { Combo1_Click(); });
}

void OptionPanel::RefreshOptionSettings(int mode) {
  ProgramState& s = program_state();
  // 1-2. The frame on show; the three first frames usable.
  int shown = kOptionTabs;
  for (int i = 0; i < kOptionTabs; ++i)
    if (!frame1_[static_cast<std::size_t>(i)]->testAttribute(Qt::WA_Disabled)) {
      shown = i;
      break;
    }
  for (int i = 0; i < 3; ++i) frame1_[static_cast<std::size_t>(i)]->setEnabled(true);

  if (mode == 0) {
    // 3. The device.
    LoadDeviceList();
    std::string section = "Device" + combo5_->currentText().toStdString();
    GetDeviceInfo(section);
    ShowDeviceInfo();
    // 4. Resolution and quality.
    const bool offered_by_devices = GetDeviceCapability();
    {
      const QSignalBlocker quiet3(combo3_);
      const QSignalBlocker quiet6(combo6_);
      combo3_->clear();
      combo6_->clear();
      for (int code = 0; code < kResolutionCodes; ++code) {
        if (s.g_DeviceCapability.Resolution[code] == 0) continue;
        combo3_->addItem(QString::fromStdString(GetLanguageText(resolution_label_key(code))));
        combo6_->addItem(QString::number(code));
      }
      if (combo3_->count() > 0) {
        combo3_->setCurrentIndex(0);
        combo6_->setCurrentIndex(0);
        const int stored = combo6_->findText(QString::number(s.g_nResolution));
        if (stored >= 0) {
          combo3_->setCurrentIndex(stored);
          combo6_->setCurrentIndex(stored);
        }
      }
    }
    combo3_->setEnabled(offered_by_devices);
    {
      const QSignalBlocker quiet(combo4_);
      combo4_->clear();
      combo4_->addItem(QString::fromStdString(GetLanguageText("Quality0")));
      combo4_->addItem(QString::fromStdString(GetLanguageText("Quality1")));
      combo4_->setCurrentIndex(s.g_nQuality == 0 || s.g_nQuality == 1 ? s.g_nQuality : -1);
    }
  }

  // 5. The cover-sheet choice.
  if (s.g_CoverSheetSetting == kCoverSheetNone) {
    option5_->setChecked(true);
    if (s.g_nCoverSheetSetting_S == 0 || s.g_nCoverSheetSetting_S == 1)
      option1_[static_cast<std::size_t>(s.g_nCoverSheetSetting_S)]->setChecked(true);
    option1_[0]->setEnabled(false);
    option1_[1]->setEnabled(false);
    SetBoxColour(label1_, false);
    command1_->setEnabled(false);
  } else {
    option5_->setChecked(false);
    option1_[0]->setEnabled(true);
    option1_[1]->setEnabled(true);
    if (s.g_CoverSheetSetting == 0 || s.g_CoverSheetSetting == 1)
      option1_[static_cast<std::size_t>(s.g_CoverSheetSetting)]->setChecked(true);
    SetBoxColour(label1_, true);
    command1_->setEnabled(true);
  }
  if (!s.g_strCoverSheetName.empty()) {
    SetLabel1(QString::fromStdString(s.g_strCoverSheetName));
    label3_->setText(QString::fromStdString(s.g_strCoverSheetName));
  }
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    item->setSelected(item->text(0).toStdString() == s.g_strCoverSheetName);
  }

  if (mode != 0) return;
  // 6. The check boxes, then only the frame on show stays usable.
  set_checked(check1_[0], s.g_nGetDevPhone);
  set_checked(check1_[2], s.g_nCoverMsg);
  set_checked(check1_[3], s.g_nSendResultNotice);
  set_checked(check1_[4], s.g_nDeviceDisconnectionNotice);
  set_checked(check1_[5], s.g_nServerDisconnectionNotice);
  set_checked(check1_[6], s.g_bSendCheckMessage);
  set_checked(check1_[7], s.g_bSendDirectInput);
  set_checked(check1_[8], s.g_bSendReInput);
  set_checked(check2_, s.g_bSendingFax);
  for (int j = 0; j < kOptionTabs; ++j)
    if (j != shown) frame1_[static_cast<std::size_t>(j)]->setEnabled(false);
  // 7. The receive notice; a value no control shows leaves them as they are.
  if (s.g_nReceiveNotice >= 0 && s.g_nReceiveNotice <= 2) {
    const bool on = s.g_nReceiveNotice != 0;
    check1_[1]->setChecked(on);
    combo2_->setCurrentIndex(s.g_nReceiveNotice == 2 ? 1 : 0);
    combo2_->setEnabled(on);
    SetBoxColour(combo2_, on);
  }
  // 8.
  AdjustNoticeOptions();
}

void OptionPanel::AdjustNoticeOptions() {
  const double dpi = logicalDpiY();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  const std::string norbel = form::GetSettingFilePath();
  QGroupBox* notices = frame3_[1];
  if (form::GetIniInt("Dovrik", "SupportServerAbility", norbel, 1) == 1) {
    check1_[5]->hide();
    notices->resize(notices->width(), notices->height() - px(kRowPitch));
  }
  if (GetConfigurationInt("QUORREL Installation Type", 0) != 2 ||
      form::GetIniInt("Dovrik", "SupportPopReceiveAbility", norbel, 1) != 1)
    return;
  // Only network-direct devices: no receive notice applies here.
  const std::string dev_ini = GetDevIniPath();
  const int32_t registered = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  for (int k = 1; k <= registered; ++k) {
    const int32_t type = form::GetIniInt(device_section(k), "Type", dev_ini, -1);
    if (type == kTypeDirect || type == kTypeServerDirect) return;
  }
  check1_[1]->hide();
  combo2_->hide();
  for (int i = 5; i >= 2; --i)
    check1_[static_cast<std::size_t>(i)]->move(check1_[static_cast<std::size_t>(i)]->x(),
                                                check1_[static_cast<std::size_t>(i - 1)]->y());
  notices->resize(notices->width(), notices->height() - px(kRowPitch));
}

void OptionPanel::Check1_Click(int index) {
  EnableApply();
  if (index == 1) {
    if (!program_state().g_bOptionLoading) m_bReceiveNoticeChanged = true;
    const bool on = check1_[1]->isChecked();
    combo2_->setEnabled(on);
    SetBoxColour(combo2_, on);
  } else if (index == 7) {
    if (check1_[7]->isChecked()) {
      check1_[8]->setChecked(false);
      check1_[8]->setEnabled(false);
    } else {
      check1_[8]->setEnabled(true);
    }
  }
}

void OptionPanel::SaveResolution() {
  ProgramState& s = program_state();
  // No entry offered: the stored resolution stays.
  if (combo6_->currentIndex() >= 0) {
    s.g_nResolution = static_cast<int16_t>(combo6_->currentText().toInt());
    s.g_strResolutionText = combo3_->currentText().toStdString();
  }
  if (combo4_->currentIndex() >= 0) s.g_nQuality = static_cast<int16_t>(combo4_->currentIndex());
}

void OptionPanel::SaveNotices() {
  ProgramState& s = program_state();
  s.g_nGetDevPhone = static_cast<int16_t>(checked(check1_[0]));
  s.g_nCoverMsg = static_cast<int16_t>(checked(check1_[2]));
  s.g_nSendResultNotice = static_cast<int16_t>(checked(check1_[3]));
  WriteSchedulerCfgValue(kSchedulerSection, "Send Result Notice", s.g_nSendResultNotice);
  s.g_nDeviceDisconnectionNotice = static_cast<int16_t>(checked(check1_[4]));
  WriteSchedulerCfgValue(kSchedulerSection, "Device Disconnection Notice", s.g_nDeviceDisconnectionNotice);
  s.g_nServerDisconnectionNotice = static_cast<int16_t>(checked(check1_[5]));
  WriteSchedulerCfgValue(kSchedulerSection, "Server Disconnection Notice", s.g_nServerDisconnectionNotice);
  s.g_bSendingFax = static_cast<int16_t>(checked(check2_));
  WriteOptionValue("SendingFax", std::to_string(s.g_bSendingFax));
  s.g_bSendCheckMessage = static_cast<int16_t>(checked(check1_[6]));
  s.g_bSendDirectInput = static_cast<int16_t>(checked(check1_[7]));
  s.g_bSendReInput = static_cast<int16_t>(checked(check1_[8]));
  // A stored value no control shows stays unless the user set the row.
  const bool shown = s.g_nReceiveNotice >= 0 && s.g_nReceiveNotice <= 2;
  if (shown || m_bReceiveNoticeChanged)
    s.g_nReceiveNotice = static_cast<int16_t>(!check1_[1]->isChecked() ? 0 : combo2_->currentIndex() == 0 ? 1 : 2);
  WriteSchedulerCfgValue(kSchedulerSection, "Receive Notice", s.g_nReceiveNotice);
}

}  // namespace zep::tollan
