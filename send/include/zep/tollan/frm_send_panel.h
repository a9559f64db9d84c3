// frmSendPanel, the send program's main window. This file holds its frame:
// the window listed as a "ZepForm" form window captioned "FormCaption" (the
// caption by which a second start and the address book find it), the busy
// state, the key hand-over from other programs, and the controls the send
// pipeline reads and fills:
//   ListView1    the send list (name, fax number, company); its hidden twin
//                ListView4 is the twin cells of the same row-pair model
//                (destination.h), so the two never drift apart
//   ListView3    the send command's work list, empty outside a send
//   Text1(0)-(2) the direct input of fax number, name and company
//   Text2        the subject, Text3 the comment
//   Label2       the number of destinations
//   Timer1       the wait for a document printed to the fax printer (500 ms)
// The panel's layout, menus, icon pane and address views grow around this
// frame in files of their own.
//
// Commands and their files: SendFaxCommand (send_command.cpp),
// CheckSendListEntries (send_checks.cpp), DocumentFileOpen
// (document_intake.cpp), AddDirectInputToSendList (direct_input.cpp), the
// posted keys and Timer1 (hand_over.cpp).
//
// UI thread only. Control names are the design's, with their index.
#pragma once

#include <QMainWindow>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "zep/form/pair_list.h"
#include "zep/tollan/destination.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QTreeView;

namespace zep::form {
class FormWindow;
}

namespace zep::tollan {

class FrmPrintMessage;

class SendPanel : public QMainWindow {
  Q_OBJECT
 public:
  explicit SendPanel(QWidget* parent = nullptr);
  ~SendPanel() override;

  // The load: runs once, before the panel is shown.
  void load();

  // ---- Controls the pipeline reads ---------------------------------------
  QTreeView* ListView1() const { return list_view1_; }
  form::PairListModel& send_list() { return *send_list_; }
  const form::PairListModel& send_list() const { return *send_list_; }
  std::vector<Destination>& ListView3() { return work_list_; }
  QLineEdit* Text1(int index) const { return text1_[static_cast<std::size_t>(index)]; }
  QLineEdit* Text2() const { return text2_; }
  QPlainTextEdit* Text3() const { return text3_; }
  QLabel* Label2() const { return label2_; }
  QTimer* Timer1() const { return timer1_; }
  form::FormWindow* form_window() const { return form_window_.get(); }

  // Appends a destination to the send list (ListView1 and ListView4).
  void AddSendListItem(const Destination& destination);
  // Sets Label2 to the number of destinations.
  void UpdateDestinationCount();

  // ---- Commands ------------------------------------------------------------
  void SendFaxCommand();
  // Re-validates the destinations taken from the address book; false when
  // the address book could not be read ("Message11" shown).
  bool CheckSendListEntries();
  void DocumentFileOpen();
  // Adds the typed number, name and company as a destination; false when
  // the number is refused or the user declines a duplicate (the routine has
  // told why).
  bool AddDirectInputToSendList();

  // The print-message window while a document is being printed; null else.
  FrmPrintMessage* print_message() const { return print_message_; }
  void ShowPrintMessage();
  void UnloadPrintMessage();

  // The last document folder of DocumentFileOpen (with its trailing "/").
  std::string m_strDocumentFolder;

 signals:
  // A posted key (F7-F10 from other programs) was handled.
  void keyHandled(uint32_t virtual_key);

 private:
  void build_frame();
  void OnKeyPosted(uint32_t virtual_key, int64_t lparam);
  void Timer1_Timer();

  std::unique_ptr<form::FormWindow> form_window_;
  form::PairListModel* send_list_ = nullptr;
  QTreeView* list_view1_ = nullptr;
  std::vector<Destination> work_list_;
  std::array<QLineEdit*, 3> text1_{};
  QLineEdit* text2_ = nullptr;
  QPlainTextEdit* text3_ = nullptr;
  QLabel* label2_ = nullptr;
  QTimer* timer1_ = nullptr;
  FrmPrintMessage* print_message_ = nullptr;
  bool loaded_ = false;
};

// The panel of the run, once it exists (the services of the cover-sheet and
// preview code reach it here); null before and after.
SendPanel* current_send_panel();

}  // namespace zep::tollan
