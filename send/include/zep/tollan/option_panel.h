// frmOptionPanel, the send program's options dialog: modeless beside the send
// panel and the preview, six tabs over six frames that lie at one place (one
// shown at a time), and OK, Cancel and Apply below them.
//
//   tab 1  Frame1(0)  device choice (Frame2(0)) and resolution (Frame2(1))
//   tab 2  Frame1(2)  dialling prefixes Text2(0..2)
//   tab 3  Frame1(1)  cover-sheet setting, folder tree and sheet list
//   tab 4  Frame1(3)  sender data Text3(0..8)
//   tab 5  Frame1(4)  PIN code (removed when Norbel.cfg "PinCode" is 0)
//   tab 6  Frame1(5)  phone book, the scheduler's notices, send options
//
// What it edits lives in Norbel.cfg [Option] (the program-state globals,
// stored at every close), [Environment] (prefixes, PIN), Hestor.cfg [ZEP
// Control] (the notices, at every save), dev.ini [Default] (the device) and
// NorbelNet.mdb (the sender row, the cover-sheet folders and sheets).
//
// States:
//   loading  from the load to the end of the first activation, and from a
//            cover-sheet choice carried in from another window to the next
//            activation (g_bOptionLoading): no handler enables Apply
//   clean    Apply disabled
//   changed  Apply enabled by any user change; Apply saves and returns to
//            clean, OK saves and closes, Cancel closes
// Every close stores the [Option] globals (SaveOptionSettings).
//
// Where things are:
//   option_panel.cpp           frame, tabs, load, activation, save, close
//   option_panel_settings.cpp  resolution, quality, notices, send options
//   option_panel_cover.cpp     cover-sheet tab: tree, list, folder buttons
//   option_panel_sender.cpp    prefixes, sender row, PIN; the text boxes
//   option_panel_devices.cpp   device choice
//
// UI thread only. Control names are the design's, with their index.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zep::tollan {

inline constexpr int kOptionTabs = 6;
inline constexpr int kSenderBoxes = 9;
inline constexpr int kOptionChecks = 9;

class OptionPanel : public QDialog {
  Q_OBJECT
 public:
  explicit OptionPanel(QWidget* parent = nullptr);
  ~OptionPanel() override;

  // ---- Frame (option_panel.cpp) ----------------------------------------------
  // The load handler: fills every tab from the settings; runs once.
  void load();
  // The activation: refreshes the cover-sheet choice (unless a dialog of the
  // cover-sheet tab has just closed) and ends the loading state.
  void Form_Activate();
  // TabStrip1's click, with the 1-based tab.
  void TabStrip1_Click(int tab);
  // Command2's click: 0 OK, 1 Cancel, 2 Apply.
  void Command2_Click(int index);
  int current_tab() const { return m_iCurrentTab; }
  void reject() override;

  // ---- Settings (option_panel_settings.cpp) ----------------------------------
  // Mode 0 the full load, 1 the refresh of the cover-sheet choice.
  void RefreshOptionSettings(int mode);
  void AdjustNoticeOptions();

  // ---- Cover-sheet tab (option_panel_cover.cpp) -------------------------------
  // Lists the sheets of folder `folder_id` (0: all of them).
  void SetListview(int folder_id);
  void InitSheetListColumn();
  void LoadCoverFolderTree();
  void TreeView1_NodeClick(QTreeWidgetItem* node);
  void SelectSheetFromList();
  void Command1_Click();
  void Command3_Click(int index);
  // Label1, the chosen sheet's name; a change enables Apply (not while
  // loading).
  void SetLabel1(const QString& text);
  int current_folder_id() const { return m_iCurrentFolderId; }

  // ---- Device choice (option_panel_devices.cpp) -------------------------------
  void LoadDeviceList();
  void ShowDeviceInfo();

  // ---- Controls ----------------------------------------------------------------
  QTabBar* TabStrip1() const { return tab_strip_; }
  QFrame* Frame1(int index) const { return frame1_[static_cast<std::size_t>(index)]; }
  QGroupBox* Frame3(int index) const { return frame3_[static_cast<std::size_t>(index)]; }
  QPushButton* Command2(int index) const { return command2_[static_cast<std::size_t>(index)]; }
  QComboBox* Combo1() const { return combo1_; }
  QComboBox* Combo2() const { return combo2_; }
  QComboBox* Combo3() const { return combo3_; }
  QComboBox* Combo4() const { return combo4_; }
  QComboBox* Combo5() const { return combo5_; }
  QComboBox* Combo6() const { return combo6_; }
  QLineEdit* Text1(int index) const { return text1_[static_cast<std::size_t>(index)]; }
  QPlainTextEdit* Text1Resolution() const { return text1_resolution_; }
  QLineEdit* Text2(int index) const { return text2_[static_cast<std::size_t>(index)]; }
  QLineEdit* Text3(int index) const { return text3_[static_cast<std::size_t>(index)]; }
  QLineEdit* Text4() const { return text4_; }
  QCheckBox* Check1(int index) const { return check1_[static_cast<std::size_t>(index)]; }
  QCheckBox* Check2() const { return check2_; }
  QRadioButton* Option1(int index) const { return option1_[static_cast<std::size_t>(index)]; }
  QRadioButton* Option2(int index) const { return option2_[static_cast<std::size_t>(index)]; }
  QRadioButton* Option5() const { return option5_; }
  QLabel* Label1() const { return label1_; }
  QLabel* Label3() const { return label3_; }
  QTreeWidget* TreeView1() const { return tree_; }
  QTreeWidget* ListView1() const { return list_; }
  QToolButton* Command1() const { return command1_; }
  QPushButton* Command3(int index) const { return command3_[static_cast<std::size_t>(index)]; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // option_panel.cpp
  void build_controls();
  void build_device_tab();
  void build_prefix_tab();
  void build_cover_tab();
  void build_sender_tab();
  void build_pin_tab();
  void build_other_tab();
  void SetOptionCaptions();
  void LoadOptionPanel();
  void SaveOptionPanel();
  void RefreshOtherWindows();
  void QueryUnload();
  void EnableApply();
  bool pin_tab_present() const;
  int pin_setting() const;
  // option_panel_settings.cpp
  void connect_settings();
  void SaveResolution();
  void SaveNotices();
  void Check1_Click(int index);
  // option_panel_cover.cpp
  void connect_cover_tab();
  void Option5_Click();
  void Option1_Click();
  void Label1_Change();
  void DeleteCoverFolder();
  void SaveCoverSheetChoice();
  void remember_tree_state(int& selected);
  void restore_tree_state(int selected);
  // option_panel_sender.cpp
  void connect_text_boxes();
  void LoadDialPrefixes();
  void LoadSenderData();
  void LoadPinCode();
  void SaveDialPrefixes();
  void SaveSenderData();
  void SavePinCode();
  void Option2_Click(int index);
  void Text_Change(QLineEdit* box);
  bool Text_KeyPress(QLineEdit* box, QKeyEvent* event);
  void Text_GotFocus(QLineEdit* box);
  // option_panel_devices.cpp
  void Combo1_Click();
  void SelectDevice(int index);
  void SaveDeviceChoice();

  // Controls.
  QTabBar* tab_strip_ = nullptr;
  std::array<QFrame*, kOptionTabs> frame1_{};
  std::array<QGroupBox*, 2> frame2_{};
  std::array<QGroupBox*, 3> frame3_{};
  std::array<QPushButton*, 3> command2_{};
  std::array<QLabel*, 7> label2_{};
  QComboBox* combo1_ = nullptr;
  QComboBox* combo2_ = nullptr;
  QComboBox* combo3_ = nullptr;
  QComboBox* combo4_ = nullptr;
  QComboBox* combo5_ = nullptr;
  QComboBox* combo6_ = nullptr;
  std::array<QLineEdit*, 3> text1_{};
  QPlainTextEdit* text1_resolution_ = nullptr;
  std::array<QLabel*, 4> label4_{};
  std::array<QLineEdit*, 3> text2_{};
  std::array<QLabel*, kSenderBoxes> label5_{};
  std::array<QLineEdit*, kSenderBoxes> text3_{};
  std::array<QRadioButton*, 3> option2_{};
  QLabel* label6_ = nullptr;
  QLineEdit* text4_ = nullptr;
  std::array<QCheckBox*, kOptionChecks> check1_{};
  QCheckBox* check2_ = nullptr;
  std::array<QRadioButton*, 3> option1_{};
  QRadioButton* option5_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label3_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QToolButton* command1_ = nullptr;
  std::array<QPushButton*, 4> command3_{};

  // Form state (the design's names).
  bool loaded_ = false;
  int m_iCurrentTab = 1;
  bool m_bSkipActivateRefresh = false;
  int m_iCurrentFolderId = 0;
  std::string m_strCurrentFolderName;
  std::vector<int> m_ExpandedFolderNodes{0};
  // The tree's current node when the mouse went down on it: a click that
  // keeps it current runs the node click all the same.
  QTreeWidgetItem* node_at_press_ = nullptr;
  // The sender row was read at the load: only then may a save write it.
  bool m_bSenderLoaded = false;
  // The stored PIN this key cannot open, kept until a PIN is typed.
  std::string m_strSealedPin;
  bool m_bPinUnopened = false;
  // Stored values the controls cannot show, written back unless their
  // control is changed.
  bool m_bReceiveNoticeChanged = false;
  // The text of each byte-checked box before its latest change.
  std::vector<std::pair<QLineEdit*, std::string>> previous_texts_;
};

// The warning of an address database that cannot be read: "Message11", a
// line break and "Message27", titled "MessageCaption13".
void ShowAddressDatabaseWarning();

// A sheet name is a bare file name of the cover-sheet folder: no folder
// part, not "." or "..". Any other name stands for no file.
bool IsBareFileName(const std::string& name);

// A box's or label's background: the window colour (true) or the button
// face (false), as the controls show whether they take input.
void SetBoxColour(QWidget* widget, bool window_colour);

// The options dialog while it is open; null else.
OptionPanel* current_option_panel();

}  // namespace zep::tollan
