// The options dialog's frame: its controls and tabs, the load, the
// activation, the tab switch, OK, Cancel and Apply, the save in its order,
// the refresh of the other windows and the close (see option_panel.h).
#include "zep/tollan/option_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include "zep/form/geometry.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

QPointer<OptionPanel> g_option_panel;

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

// The frame each 1-based tab shows, with and without the PIN tab.
int frame_of_tab(int tab, bool pin_tab) {
  if (tab == 2) return 2;
  if (tab == 3) return 1;
  if (!pin_tab && tab == 5) return 5;
  return tab - 1;
}

constexpr int kPinTab = 5;

}  // namespace

OptionPanel* current_option_panel() { return g_option_panel; }

void SetBoxColour(QWidget* widget, bool window_colour) {
  QPalette palette = widget->palette();
  const QPalette standard = QApplication::palette(widget);
  const QColor colour = standard.color(window_colour ? QPalette::Base : QPalette::Button);
  palette.setColor(QPalette::Base, colour);
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

OptionPanel::OptionPanel(QWidget* parent) : QDialog(parent) {
  setObjectName("frmOptionPanel");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  build_controls();
}

OptionPanel::~OptionPanel() {
  if (g_option_panel == this) g_option_panel = nullptr;
  if (loaded_ && program_state().g_WindowView.bOptionWindow) QueryUnload();
}

// ---- Controls ------------------------------------------------------------------

void OptionPanel::build_controls() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  setFixedSize(px(7335), px(5880));
  tab_strip_ = new QTabBar(this);
  tab_strip_->setObjectName("TabStrip1");
  tab_strip_->setExpanding(false);
  tab_strip_->setDrawBase(true);
  tab_strip_->setGeometry(px(120), px(120), px(7095), px(360));
  for (int i = 0; i < kOptionTabs; ++i) {
    auto* frame = new QFrame(this);
    frame->setObjectName(QString("Frame1(%1)").arg(i));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setGeometry(px(240), px(480), px(6855), px(4695));
    frame1_[static_cast<std::size_t>(i)] = frame;
  }
  build_device_tab();
  build_prefix_tab();
  build_cover_tab();
  build_sender_tab();
  build_pin_tab();
  build_other_tab();
  const int button_left[] = {2520, 4080, 5640};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString("Command2(%1)").arg(i));
    button->setGeometry(px(button_left[i]), px(5400), px(1455), px(375));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    command2_[static_cast<std::size_t>(i)] = button;
  }
  // The no-cover-sheet state: an option button of its own group, never seen.
  option5_ = new QRadioButton(this);
  option5_->setObjectName("Option5");
  option5_->setGeometry(px(2640), px(5400), px(255), px(255));
  option5_->hide();
  connect(tab_strip_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0) TabStrip1_Click(index + 1);
  });
  connect(tab_strip_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) TabStrip1_Click(index + 1);
  });
  connect_settings();
  connect_cover_tab();
  connect_text_boxes();
}

void OptionPanel::build_device_tab() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  QFrame* frame = frame1_[0];
  // The device frame: the choice, then what the chosen device is.
  auto* devices = new QGroupBox(frame);
  devices->setObjectName("Frame2(0)");
  devices->setGeometry(0, 0, px(6855), px(2895));
  frame2_[0] = devices;
  const int row_top[] = {360, 840, 1200, 1560, 1920};
  for (int i = 0; i < 5; ++i) {
    auto* caption = new QLabel(devices);
    caption->setObjectName(QString("Label2(%1)").arg(i));
    caption->setGeometry(px(240), px(row_top[i] + 30), px(1935), px(255));
    label2_[static_cast<std::size_t>(i)] = caption;
  }
  combo1_ = new QComboBox(devices);
  combo1_->setObjectName("Combo1");
  combo1_->setGeometry(px(2280), px(row_top[0]), px(3735), px(315));
  combo5_ = new QComboBox(devices);
  combo5_->setObjectName("Combo5");
  combo5_->hide();
  for (int i = 0; i < 3; ++i) {
    auto* box = new QLineEdit(devices);
    box->setObjectName(QString("Text1(%1)").arg(i));
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::NoFocus);
    SetBoxColour(box, false);
    box->setAutoFillBackground(true);
    box->setGeometry(px(2280), px(row_top[i + 1]), px(4335), px(285));
    text1_[static_cast<std::size_t>(i)] = box;
  }
  text1_resolution_ = new QPlainTextEdit(devices);
  text1_resolution_->setObjectName("Text1(3)");
  text1_resolution_->setReadOnly(true);
  text1_resolution_->setFrameShape(QFrame::NoFrame);
  text1_resolution_->setFocusPolicy(Qt::NoFocus);
  SetBoxColour(text1_resolution_, false);
  SetBoxColour(text1_resolution_->viewport(), false);
  text1_resolution_->setGeometry(px(2280), px(row_top[4]), px(4335), px(855));
  // The resolution frame.
  auto* resolution = new QGroupBox(frame);
  resolution->setObjectName("Frame2(1)");
  resolution->setGeometry(0, px(3000), px(6855), px(1575));
  frame2_[1] = resolution;
  for (int i = 5; i < 7; ++i) {
    auto* caption = new QLabel(resolution);
    caption->setObjectName(QString("Label2(%1)").arg(i));
    caption->setGeometry(px(240), px(i == 5 ? 390 : 870), px(1935), px(255));
    label2_[static_cast<std::size_t>(i)] = caption;
  }
  combo3_ = new QComboBox(resolution);
  combo3_->setObjectName("Combo3");
  combo3_->setGeometry(px(2280), px(360), px(3735), px(315));
  combo6_ = new QComboBox(resolution);
  combo6_->setObjectName("Combo6");
  combo6_->hide();
  combo4_ = new QComboBox(resolution);
  combo4_->setObjectName("Combo4");
  combo4_->setGeometry(px(2280), px(840), px(3735), px(315));
  combo4_->hide();
  label2_[6]->hide();
  check2_ = new QCheckBox(resolution);
  check2_->setObjectName("Check2");
  check2_->setGeometry(px(240), px(900), px(6375), px(315));
}

void OptionPanel::build_prefix_tab() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  QFrame* frame = frame1_[2];
  const int label_place[][3] = {{240, 600, 6375}, {1080, 1200, 2895}, {1080, 1680, 2895}, {240, 2760, 3735}};
  for (int i = 0; i < 4; ++i) {
    auto* caption = new QLabel(frame);
    caption->setObjectName(QString("Label4(%1)").arg(i));
    caption->setGeometry(px(label_place[i][0]), px(label_place[i][1]), px(label_place[i][2]), px(255));
    label4_[static_cast<std::size_t>(i)] = caption;
  }
  const int box_top[] = {1140, 1620, 2640};
  for (int i = 0; i < 3; ++i) {
    auto* box = new QLineEdit(frame);
    box->setObjectName(QString("Text2(%1)").arg(i));
    box->setGeometry(px(4200), px(box_top[i]), px(1152), px(300));
    text2_[static_cast<std::size_t>(i)] = box;
  }
}

void OptionPanel::build_cover_tab() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  QFrame* frame = frame1_[1];
  const int option_place[][4] = {{240, 120, 6495, 375}, {240, 600, 6495, 255}, {360, 960, 4695, 255}};
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(frame);
    option->setObjectName(QString("Option1(%1)").arg(i));
    option->setGeometry(px(option_place[i][0]), px(option_place[i][1]), px(option_place[i][2]),
                        px(option_place[i][3]));
    option1_[static_cast<std::size_t>(i)] = option;
  }
  option1_[2]->hide();
  tree_ = new QTreeWidget(frame);
  tree_->setObjectName("TreeView1");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setRootIsDecorated(true);
  tree_->setGeometry(px(120), px(960), px(2775), px(2295));
  list_ = new QTreeWidget(frame);
  list_->setObjectName("ListView1");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setVisible(false);
  list_->setGeometry(px(2880), px(960), px(3855), px(2295));
  label3_ = new QLabel(frame);
  label3_->setObjectName("Label3");
  label3_->setFrameShape(QFrame::Box);
  label3_->setAutoFillBackground(true);
  SetBoxColour(label3_, true);
  label3_->setTextFormat(Qt::PlainText);
  label3_->setGeometry(px(120), px(3480), px(3855), px(300));
  label1_ = new QLabel(frame);
  label1_->setObjectName("Label1");
  label1_->setTextFormat(Qt::PlainText);
  label1_->setGeometry(px(120), px(3480), px(3855), px(300));
  label1_->hide();
  command1_ = new QToolButton(frame);
  command1_->setObjectName("Command1(0)");
  command1_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  command1_->setIconSize(QSize(px(420), px(420)));
  command1_->setGeometry(px(4080), px(3300), px(650), px(650));
  const int button_left[] = {0, 1740, 3480, 5220};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(frame);
    button->setObjectName(QString("Command3(%1)").arg(i));
    button->setGeometry(px(button_left[i]), px(4080), px(1640), px(520));
    button->setAutoDefault(false);
    command3_[static_cast<std::size_t>(i)] = button;
  }
}

void OptionPanel::build_sender_tab() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  QFrame* frame = frame1_[3];
  for (int i = 0; i < kSenderBoxes; ++i) {
    auto* caption = new QLabel(frame);
    caption->setObjectName(QString("Label5(%1)").arg(i));
    caption->setGeometry(px(240), px(360 + 480 * i), px(2040), px(255));
    label5_[static_cast<std::size_t>(i)] = caption;
    auto* box = new QLineEdit(frame);
    box->setObjectName(QString("Text3(%1)").arg(i));
    box->setGeometry(px(2400), px(300 + 480 * i), px(i < 5 ? 4215 : 3375), px(300));
    text3_[static_cast<std::size_t>(i)] = box;
  }
}

void OptionPanel::build_pin_tab() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  QFrame* frame = frame1_[4];
  const int option_top[] = {600, 1200, 1800};
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(frame);
    option->setObjectName(QString("Option2(%1)").arg(i));
    option->setGeometry(px(480), px(option_top[i]), px(6000), px(255));
    option2_[static_cast<std::size_t>(i)] = option;
  }
  label6_ = new QLabel(frame);
  label6_->setObjectName("Label6");
  label6_->setGeometry(px(360), px(2520), px(6000), px(255));
  text4_ = new QLineEdit(frame);
  text4_->setObjectName("Text4");
  text4_->setEchoMode(QLineEdit::Password);
  text4_->setGeometry(px(480), px(3000), px(4455), px(300));
}

void OptionPanel::build_other_tab() {
  const double dpi = logicalDpiX();
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  QFrame* frame = frame1_[5];
  const int frame_place[][2] = {{0, 735}, {855, 2175}, {3150, 1455}};
  for (int i = 0; i < 3; ++i) {
    auto* group = new QGroupBox(frame);
    group->setObjectName(QString("Frame3(%1)").arg(i));
    group->setGeometry(0, px(frame_place[i][0]), px(6855), px(frame_place[i][1]));
    frame3_[static_cast<std::size_t>(i)] = group;
  }
  // Which frame and row each check box lies in (tops in twips).
  const int check_place[][2] = {{0, 300}, {1, 240}, {1, 600}, {1, 960}, {1, 1320},
                                {1, 1680}, {2, 300}, {2, 660}, {2, 1020}};
  for (int i = 0; i < kOptionChecks; ++i) {
    auto* check = new QCheckBox(frame3_[static_cast<std::size_t>(check_place[i][0])]);
    check->setObjectName(QString("Check1(%1)").arg(i));
    check->setGeometry(px(240), px(check_place[i][1]), px(i == 1 ? 3135 : 6495), px(315));
    check1_[static_cast<std::size_t>(i)] = check;
  }
  combo2_ = new QComboBox(frame3_[1]);
  combo2_->setObjectName("Combo2");
  combo2_->setGeometry(px(3480), px(210), px(3135), px(315));
}

// ---- Load ------------------------------------------------------------------------

void OptionPanel::load() {
  if (loaded_) return;
  loaded_ = true;
  g_option_panel = this;
  ProgramState& s = program_state();
  s.g_WindowView.bOptionWindow = true;
  m_ExpandedFolderNodes.assign(1, 0);
  s.g_bOptionLoading = true;
  LoadOptionPanel();
  m_iCurrentTab = 1;
  command3_[1]->setEnabled(false);
  command3_[2]->setEnabled(false);
  {
    const QSignalBlocker quiet(tab_strip_);
    if (!pin_tab_present()) tab_strip_->removeTab(kPinTab - 1);
    tab_strip_->setCurrentIndex(0);
  }
}

void OptionPanel::LoadOptionPanel() {
  ProgramState& s = program_state();
  SetOptionCaptions();
  InitSheetListColumn();
  LoadCoverFolderTree();
  SetListview(0);
  command2_[2]->setEnabled(false);
  // The [Option] globals afresh; the cover-sheet choice stays the one this
  // run holds, which the other windows may have changed since it was stored.
  const int16_t chosen_setting = s.g_CoverSheetSetting;
  GetDeviceCapability();
  LoadOptionSettings();
  s.g_CoverSheetSetting = chosen_setting;
  RefreshOptionSettings(0);
  LoadDialPrefixes();
  LoadSenderData();
  if (pin_setting() == 1) LoadPinCode();
  m_iCurrentTab = 1;
  for (int i = 0; i < kOptionTabs; ++i) frame1_[static_cast<std::size_t>(i)]->setVisible(i == 0);
}

void OptionPanel::SetOptionCaptions() {
  setWindowTitle(label("CrossCaption0"));
  for (const char* key : {"CrossCaption1", "CrossCaption6", "CrossCaption2", "CrossCaption7",
                          "CrossCaption8", "CrossCaption3"})
    tab_strip_->addTab(label(key));
  frame2_[0]->setTitle(label("CrossCaption4"));
  frame2_[1]->setTitle(label("CrossCaption5"));
  command1_->setToolTip(label("Command0"));
  command2_[0]->setText(label("Command2"));
  command2_[1]->setText(label("Command3"));
  command2_[2]->setText(label("Command4"));
  const char* folder_keys[] = {"Command8", "Command9", "Command10", "Command11"};
  for (int i = 0; i < 4; ++i) command3_[static_cast<std::size_t>(i)]->setText(label(folder_keys[i]));
  const char* device_keys[] = {"DeviceNameList", "DeviceStatus", "DevicePort", "DevicePaperSize",
                               "DeviceResolution", "SelResolution", "SelQuality"};
  for (int i = 0; i < 7; ++i) label2_[static_cast<std::size_t>(i)]->setText(label(device_keys[i]));
  const char* check_keys[] = {"TelephoneBookIsAcquired", "ReceiveNotice", "CoverSheetOnly",
                              "SendResult", "DeviceDisconnect", "ServerDisconnect",
                              "OptSendCheckMessage", "OptSendDirectInput", "OptSendReInput"};
  for (int i = 0; i < kOptionChecks; ++i) check1_[static_cast<std::size_t>(i)]->setText(label(check_keys[i]));
  const char* frame_keys[] = {"SettingTag", "NoticeMsg", "OptOther"};
  for (int i = 0; i < 3; ++i) frame3_[static_cast<std::size_t>(i)]->setTitle(label(frame_keys[i]));
  check2_->setText(label("SendingSel"));
  option1_[0]->setText(label("CrossSelect0"));
  option1_[1]->setText(label("CrossSelect1"));
  const char* pin_keys[] = {"Pin0", "Pin1", "Pin2"};
  for (int i = 0; i < 3; ++i) option2_[static_cast<std::size_t>(i)]->setText(label(pin_keys[i]));
  label6_->setText(label("Pin3"));
  for (int i = 0; i < kSenderBoxes; ++i)
    label5_[static_cast<std::size_t>(i)]->setText(label(("Sender" + std::to_string(i)).c_str()));
  for (int i = 0; i < 4; ++i)
    label4_[static_cast<std::size_t>(i)]->setText(label(("Dial" + std::to_string(i)).c_str()));
  label1_->clear();
  label3_->clear();
  frame1_[1]->setEnabled(false);
  frame1_[2]->setEnabled(false);
  {
    const QSignalBlocker quiet(combo2_);
    combo2_->clear();
    combo2_->addItem(label("ReceiveNoticePopup"));
    combo2_->addItem(label("ReceiveNoticeIcon"));
  }
}

bool OptionPanel::pin_tab_present() const { return pin_setting() != 0; }

int OptionPanel::pin_setting() const { return GetConfigurationInt("PinCode", 0); }

// ---- Activation, tabs, buttons ------------------------------------------------

bool OptionPanel::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && loaded_) Form_Activate();
  return QDialog::event(event);
}

void OptionPanel::Form_Activate() {
  if (!m_bSkipActivateRefresh) RefreshOptionSettings(1);
  program_state().g_bOptionLoading = false;
  m_bSkipActivateRefresh = false;
}

void OptionPanel::TabStrip1_Click(int tab) {
  if (tab == m_iCurrentTab) return;
  for (QFrame* frame : frame1_) {
    frame->hide();
    frame->setEnabled(false);
  }
  QFrame* shown = frame1_[static_cast<std::size_t>(frame_of_tab(tab, pin_tab_present()))];
  shown->show();
  shown->setEnabled(true);
  m_iCurrentTab = tab;
  if (tab_strip_->currentIndex() != tab - 1) {
    const QSignalBlocker quiet(tab_strip_);
    tab_strip_->setCurrentIndex(tab - 1);
  }
}

void OptionPanel::EnableApply() {
  if (!program_state().g_bOptionLoading) command2_[2]->setEnabled(true);
}

void OptionPanel::Command2_Click(int index) {
  switch (index) {
    case 2:
      SaveOptionPanel();
      command2_[2]->setEnabled(false);
      RefreshOtherWindows();
      break;
    case 0:
      SaveOptionPanel();
      RefreshOtherWindows();
      close();
      break;
    default:
      close();
      break;
  }
}

void OptionPanel::RefreshOtherWindows() {
  ProgramState& s = program_state();
  SendPanel* panel = current_send_panel();
  if (panel != nullptr) {
    SetCoverSheetList(panel->Combo1(), panel->Label9(), s.g_strCoverSheetName, 0);
    panel->StatusBarPanel(3)->setText(
        QString::fromStdString(GetLanguageText("OptionLabel1") + " " + s.g_strResolutionText));
  }
  if (s.g_PreviewInResolution && s.g_WindowView.bPreviewWindow) {
    SetWindowEnable(0);
    if (Preview* preview = current_preview(); preview != nullptr && preview->ChangeResolutionForPreviewFile())
      preview->SetPreview();
    SetWindowEnable(1);
  }
}

// ---- Save --------------------------------------------------------------------------

void OptionPanel::SaveOptionPanel() {
  ProgramState& s = program_state();
  SaveDialPrefixes();
  SaveSenderData();
  if (pin_setting() == 1) SavePinCode();
  SaveResolution();
  SaveDeviceChoice();
  const std::string before = s.g_strOptionCoverSheetName;
  SaveCoverSheetChoice();
  const bool changed = s.g_strCoverSheetName != before;
  SaveNotices();
  // The send panel's subject and comment boxes follow the chosen sheet.
  SendPanel* panel = current_send_panel();
  if (panel == nullptr) return;
  QWidget* boxes[] = {panel->Text2(), panel->Text3()};
  for (int item = 0; item < 2; ++item) {
    QWidget* box = boxes[item];
    const bool present = CheckCoverSheetItem(item, s.g_strCoverSheetName);
    box->setEnabled(present);
    SetBoxColour(box, present);
    if (present && changed) ReadCoverSheetFont(item, s.g_strCoverSheetName);
  }
  panel->TabStrip1_Init();
}

// ---- Close --------------------------------------------------------------------------

void OptionPanel::reject() {
  // Cancel, Escape and the close box: every way out closes the dialog.
  close();
}

void OptionPanel::closeEvent(QCloseEvent* event) {
  QueryUnload();
  event->accept();
  // Unload: the send panel comes forward when it is enabled.
  if (SendPanel* panel = current_send_panel(); panel != nullptr && panel->isEnabled())
    panel->activateWindow();
  if (g_option_panel == this) g_option_panel = nullptr;
  deleteLater();
}

void OptionPanel::QueryUnload() {
  ProgramState& s = program_state();
  if (!s.g_WindowView.bOptionWindow) return;
  SaveOptionSettings();
  s.g_WindowView.bOptionWindow = false;
  s.g_bOptionLoading = false;
  m_bSkipActivateRefresh = false;
}

// ---- The entry of the Tools menu ------------------------------------------------

void ShowOptionPanel() {
  if (OptionPanel* open = current_option_panel()) {
    ForceForegroundWindow(open);
    return;
  }
  auto* panel = new OptionPanel(current_send_panel());
  panel->setWindowFlag(Qt::Window, true);
  panel->load();
  panel->show();
  panel->raise();
  panel->activateWindow();
}

}  // namespace zep::tollan
