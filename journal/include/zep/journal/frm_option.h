// frmOption, the journal's options dialog: per journal (tab 1 send, tab 2
// receive) the keep count and where finished rows are saved automatically,
// in Norbel.cfg [LogDataSaveOption]. Opening writes the missing keys with
// their defaults; OK and Apply check the input, write the keys and post
// command 1344 to the scheduler's window. A settings file that cannot be
// written fails the check like bad input: nothing is posted.
#pragma once

#include <QDialog>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "zep/drives.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QWidget;

namespace zep::journal {

inline constexpr uint16_t kSaveLogsCommand = 1344;

// The save-folder test of OK and Apply; it never creates a folder. The text
// is trimmed; "" and "/" are refused, and the drive that holds the folder
// decides the rest: none (a relative text) fails; a removable or CD drive
// passes when the probe file can be made there; any other drive needs an
// existing folder where the probe can be made. `drive_of` answers the drive
// type of a folder (tests pass a fixture mount table's).
using DriveOfFolder = std::function<drives::DriveType(const std::string&)>;
bool save_folder_usable(const std::string& folder, const DriveOfFolder& drive_of);
// The same over this system's mount table and /sys.
bool save_folder_usable(const std::string& folder);

class FrmOption : public QDialog {
  Q_OBJECT
 public:
  explicit FrmOption(QWidget* owner);
  bool SaveLogDataSaveOption();

 private:
  struct Page {
    QWidget* frame = nullptr;
    QLabel* lowest = nullptr;
    QLabel* highest = nullptr;
    QLineEdit* count = nullptr;
    QCheckBox* auto_save = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* browse = nullptr;
    QRadioButton* to_folder = nullptr;
    QCheckBox* html = nullptr;
    QRadioButton* to_manager = nullptr;
    QCheckBox* shared = nullptr;
    std::string last_count;
    std::string last_folder;
  };
  void build_page(int i);
  void LoadLogDataSaveOption();
  void SetOptionEnabled();
  void show_tab(int index);
  void on_count_changed(int i);
  void on_folder_changed(int i);
  void on_choice();
  void ok_or_apply(bool ok);
  void NotifyScheduler();
  bool fail_at(int tab, QWidget* box);

  std::array<Page, 2> pages_;
  QTabBar* tabs_ = nullptr;
  QPushButton* apply_ = nullptr;
  bool event_lock_ = true;
  bool html_usable_ = true;
  bool doc_manager_usable_ = false;
};

}  // namespace zep::journal
