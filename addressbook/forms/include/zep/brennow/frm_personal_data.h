// frmPersonalData: the modal dialog in which the user enters a new person of
// the address book or changes one (a row of datBrennow), on two tabbed pages.
//
// What it owns: its widgets, the change tracking of one opening
// (data_change_, event_stop_) and the last accepted text of the box that has
// the focus (saved_text_). The main window opens it through ShowPersonalData
// (form_launch.h), handing over g_lngTourokuId, g_intCurrentGroupId and a
// cleared g_intCancelFlag (program_state.h).
//
// Endings:
//   OK with a save      accepted; g_lngTourokuId = the id saved
//   OK, nothing changed closed; g_intCancelFlag = -1
//   Cancel or Esc       closed; g_intCancelFlag = -1
//   the close box       closed; nothing set (the main window reloads)
// A rule refused, a duplicate not confirmed, the device question cancelled
// or a write that failed leave the dialog open, nothing written.
//
// Invariants:
// - Every read and write goes through the address book's services with
//   bound values. A new person's free id, its row and its group row are one
//   write transaction: all stored or, after the service's tries, none.
// - Byte limits count UTF-8 bytes (the entry box rules of text_rules.h).
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>

#include "zep/addressbook/text_rules.h"
#include "zep/db.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace zep::brennow {

// Labels of the entry dialog.
inline constexpr int kLabelEntryCaption = 37;
inline constexpr int kLabelEntryMessageTitle = 118;
inline constexpr int kLabelCaptionColon = 100;
inline constexpr int kLabelRequiredMissing = 119;
inline constexpr int kLabelReadingEmpty = 120;  // and 121 on its second line
inline constexpr int kLabelReadingEmptyMore = 121;
inline constexpr int kLabelReadingBadFirst = 122;
inline constexpr int kLabelReadingBadCharacter = 123;
inline constexpr int kLabelBadNumber = 128;
inline constexpr int kLabelDeviceUnknown = 135;
inline constexpr int kLabelDuplicateFax = 136;

class FrmPersonalData : public QDialog {
  Q_OBJECT
 public:
  // Builds and loads the dialog for g_lngTourokuId (0: a new person).
  explicit FrmPersonalData(QWidget* owner = nullptr);

  // The box of a rule (entry_boxes() order: Text1(0) .. Text2(5)).
  QLineEdit* box(int index) const { return boxes_[index]; }
  // OK and Cancel, as their buttons run them.
  void ok();
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build();
  void build_page_one();
  void build_page_two();
  void SetCountryLayout();
  void InitPersonalData();
  void SetKeisyouList();
  void SetFaxCheckList();
  void SetDeviceList();
  void LoadPersonalData(int32_t id);
  void ClearPersonalData();
  void show_tab(int tab);
  void select_tab(int tab);
  bool key_press(QWidget* control, QKeyEvent* event);
  void box_focused(int index);
  void box_changed(int index);
  bool CheckFaxNumbers();
  bool CheckInputData();
  bool CheckFaxDuplicate(const std::string& number);
  void TrimInputData();
  bool SavePersonalData();
  // Gives box `index` the focus on its page.
  void return_to(int index);

  int32_t country_ = 0;
  bool data_change_ = false;
  bool event_stop_ = true;
  std::string saved_text_;
  std::array<QLineEdit*, addressbook::kEntryBoxCount> boxes_{};
  std::array<QLabel*, addressbook::kEntryBoxCount> captions_{};
  QTabBar* tabs_ = nullptr;
  QWidget* page_one_ = nullptr;
  QWidget* page_two_ = nullptr;
  QGroupBox* fax_frame_ = nullptr;
  QComboBox* honorific_ = nullptr;  // Combo1
  QComboBox* fax_check_ = nullptr;  // Combo2
  QComboBox* device_ = nullptr;     // Combo3
  QLabel* honorific_caption_ = nullptr;
  QLabel* fax_check_caption_ = nullptr;
  QLabel* device_caption_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zep::brennow
