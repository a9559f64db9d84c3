// The direct-input page of the send panel and its tab strip (see
// frm_send_panel.h): the fax number Text1(0), its re-entry Text1(3), the
// name Text1(1), the company Text1(2) and the call type Option1(0)-(3).
//
// Byte limits (UTF-8 bytes): 36, 32, 64 and 36. The key handler refuses a
// character once the text without its selection has reached the limit; the
// change handler puts the last accepted text (g_strSavedText) back when a
// change still passes the limit (an input method, a paste) or brings a
// character the fax number may not hold.
//
// AddDirectInputToSendList adds one row or none: on every refusal the boxes
// keep their texts and nothing is traced.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "zep/addressbook/text_rules.h"
#include "zep/form/common_procedures.h"
#include "zep/form/trace_log.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_add_message.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr std::array<int, 4> kByteLimits = {36, 32, 64, 36};
constexpr int kNumberBox = 0;
constexpr int kNameBox = 1;
constexpr int kCompanyBox = 2;
constexpr int kReentryBox = 3;

std::string trimmed_text(const QLineEdit* box) { return box->text().trimmed().toStdString(); }

int32_t bytes_of(const QString& text) { return form::GetByteLength(text.toStdString()); }

}  // namespace

void SendPanel::ClearText1() {
  for (QLineEdit* box : text1_) box->setText("");
}

void SendPanel::SelectTab(int tab) {
  if (tab_strip_->currentIndex() != tab - 1)
    tab_strip_->setCurrentIndex(tab - 1);  // the change runs the click's handling
  else
    TabStrip1_Click();
}

void SendPanel::TabStrip1_Click() {
  const int index = tab_strip_->currentIndex() + 1;
  if (index == m_iSelectedTab && index != kAddressBookTab) return;
  for (QFrame* frame : frame4_)
    if (frame->isVisible()) frame->hide();
  if (index == kDirectInputTab) {
    frame4_[0]->show();
  } else if (index == kAddressBookTab) {
    frame4_[1]->show();
    // A second click on the address-book tab reloads it.
    if (m_iSelectedTab == kAddressBookTab) {
      m_bImportDevPhone = false;
      run_command([this] { RefreshPhoneBook(0); });
    }
  }
  m_iSelectedTab = index;
  SetAddDeleteButtons();
}

void SendPanel::TabStrip1_Init() {
  const ProgramState& s = program_state();
  const bool off = s.g_bSendDirectInput != 0;
  for (QLineEdit* box : text1_) {
    box->setEnabled(!off);
    box->setBackgroundRole(off ? QPalette::Button : QPalette::Base);
    box->setAutoFillBackground(off);
  }
  for (QRadioButton* option : option1_) option->setEnabled(!off);
  if (off) {
    ClearText1();
    option1_[0]->setChecked(true);
    if (m_iSelectedTab == kDirectInputTab) {
      SelectTab(kAddressBookTab);
      frame4_[0]->hide();
      frame4_[1]->show();
    }
  }
  const auto place = [this](int option, int top) {
    QRadioButton* button = option1_[static_cast<std::size_t>(option)];
    button->move(button->x(), to_pixels_y(top));
  };
  const bool reentry = s.g_bSendReInput != 0;
  text1_[kReentryBox]->setVisible(reentry);
  label3_[kReentryBox]->setVisible(reentry);
  if (reentry) {
    place(0, 360);
    place(1, 360);
    place(2, 600);
  } else {
    place(0, 160);
    place(1, 160);
    place(2, 510);
    text1_[kReentryBox]->setText("");
  }
}

bool SendPanel::Text1_KeyPress(int index, QKeyEvent* event) {
  const int key = event->key();
  // 1. Enter moves on and is always swallowed.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    switch (index) {
      case kNumberBox:
        (text1_[kReentryBox]->isVisible() ? text1_[kReentryBox] : text1_[kNameBox])->setFocus();
        break;
      case kReentryBox: text1_[kNameBox]->setFocus(); break;
      case kNameBox: text1_[kCompanyBox]->setFocus(); break;
      case kCompanyBox:
        run_command([this] { AddDirectInputToSendList(); });
        text1_[kNumberBox]->setFocus();
        break;
      default: break;
    }
    return true;
  }
  // 2. Backspace always passes; 3. a character only below the limit.
  if (key == Qt::Key_Backspace || event->text().isEmpty() || !event->text().at(0).isPrint()) return false;
  const QLineEdit* box = text1_[static_cast<std::size_t>(index)];
  return bytes_of(box->text()) - bytes_of(box->selectedText()) >= kByteLimits[static_cast<std::size_t>(index)];
}

void SendPanel::Text1_Change(int index) {
  ProgramState& s = program_state();
  QLineEdit* box = text1_[static_cast<std::size_t>(index)];
  SetAddDeleteButtons();
  if (!m_bLoading) {
    // 1. Over the limit: the last accepted text comes back.
    if (index != kNumberBox && bytes_of(box->text()) > kByteLimits[static_cast<std::size_t>(index)]) {
      m_bLoading = true;
      box->setText(QString::fromStdString(s.g_strSavedText));
      m_bLoading = false;
      return;
    }
    // 2. A character the number may not hold: the same.
    std::string ignored;
    if (index == kNumberBox && !box->text().isEmpty() &&
        !addressbook::CheckFaxNumber(box->text().toStdString(), ignored, addressbook::kFaxNumberValidate, "")) {
      box->setText(QString::fromStdString(s.g_strSavedText));
      return;
    }
    // 3-4. Accepted.
    s.g_strSavedText = box->text().toStdString();
    if (index == kNumberBox && !box->text().isEmpty()) s.g_bCoverSheetChanged = true;
  }
  UpdateDestinationCount();
}

void SendPanel::Text1_GotFocus(int index) {
  SetAddDeleteButtons();
  SetBoxInputMethod(text1_[static_cast<std::size_t>(index)], index == kNumberBox || index == kReentryBox);
  program_state().g_strSavedText = text1_[static_cast<std::size_t>(index)]->text().toStdString();
}

bool SendPanel::AddDirectInputToSendList() {
  ProgramState& s = program_state();
  const std::string number = trimmed_text(text1_[kNumberBox]);
  const std::string name = trimmed_text(text1_[kNameBox]);
  const std::string company = trimmed_text(text1_[kCompanyBox]);
  // 1. A number.
  if (number.empty()) {
    ShowLabelMessage("Message2", "MessageCaption10", form::MessageIcon::Warning);
    text1_[kNumberBox]->setFocus();
    return false;
  }
  // 2. The same number twice when re-entry is on, exactly as typed.
  if (s.g_bSendReInput == 1 && (trimmed_text(text1_[kReentryBox]).empty() ||
                                text1_[kNumberBox]->text() != text1_[kReentryBox]->text())) {
    ShowLabelMessage("Message89", "MessageCaption10", form::MessageIcon::Warning);
    if (m_iSelectedTab == kAddressBookTab) {
      SelectTab(kDirectInputTab);
      frame4_[0]->show();
      frame4_[1]->hide();
    }
    return false;
  }
  // 3. Only the allowed characters.
  std::string ignored;
  if (!addressbook::CheckFaxNumber(number, ignored, addressbook::kFaxNumberValidate, "")) {
    ShowLabelMessage("Message12", "MessageCaption10", form::MessageIcon::Warning);
    text1_[kNumberBox]->setFocus();
    return false;
  }
  // 4. Room in the list.
  if (send_list_->size() >= kSendListMax) {
    ShowLabelMessage("Message1", "Message1Caption", form::MessageIcon::Error);
    return false;
  }
  // 5. A number already listed is added only when the user says so.
  for (int row = 0; row < send_list_->size(); ++row) {
    if (!CompareFaxNumbers(destination_of(send_list_->row(row)).number, number)) continue;
    s.g_bAddMultiple = false;
    addressbook::CheckFaxNumber(number, s.g_strAddMessageText, addressbook::kFaxNumberDigits, "");
    FrmAddMessage question(this);
    question.exec();
    if (s.g_bDialogCancel) {
      s.g_bDialogCancel = false;
      return false;
    }
    break;
  }
  // 6. One row in both lists.
  Destination typed;
  typed.name = name;
  typed.number = number;
  typed.company = company;
  for (int i = 0; i < 4; ++i)
    if (option1_[static_cast<std::size_t>(i)]->isChecked()) typed.prefix_kind = std::to_string(i);
  typed.device = kDefaultDevice;
  add_send_row(to_pair_row(typed));
  // 7-9. The boxes emptied; the count; the list as it stands now.
  for (QLineEdit* box : text1_) box->setText("");
  UpdateDestinationCount();
  trace_send_list("AddList [COUNT]");
  return true;
}

}  // namespace zep::tollan
