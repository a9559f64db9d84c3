// The typed destination added to the send list (AddDirectInputToSendList of
// the send panel; see frm_send_panel.h). The direct-input page (its boxes'
// key and change rules, the re-entry box, the call type and the tabs) grows
// here; this is what the add button and the send command rely on: the
// number checked, a duplicate asked about, one row added, the boxes emptied.
#include "zep/tollan/frm_send_panel.h"

#include <QLabel>
#include <QLineEdit>

#include "zep/addressbook/text_rules.h"
#include "zep/form/trace_log.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_add_message.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr int kSendListMax = 999;

std::string trimmed_text(const QLineEdit* box) { return box->text().trimmed().toStdString(); }

}  // namespace

bool SendPanel::AddDirectInputToSendList() {
  ProgramState& s = program_state();
  const std::string number = trimmed_text(Text1(0));
  const std::string name = trimmed_text(Text1(1));
  const std::string company = trimmed_text(Text1(2));
  // 1-3. A number made of the allowed characters.
  std::string ignored;
  const char* refusal = number.empty() ? "Message2"
                        : !addressbook::CheckFaxNumber(number, ignored,
                                                       addressbook::kFaxNumberValidate, "")
                            ? "Message12"
                            : nullptr;
  if (refusal != nullptr) {
    ShowLabelMessage(refusal, "MessageCaption10", form::MessageIcon::Warning);
    Text1(0)->setFocus();
    return false;
  }
  // 4. Room in the list.
  if (send_list().size() >= kSendListMax) {
    ShowLabelMessage("Message1", "Message1Caption", form::MessageIcon::Error);
    return false;
  }
  // 5. A number already listed is added only when the user says so.
  for (int row = 0; row < send_list().size(); ++row) {
    if (!CompareFaxNumbers(destination_of(send_list().row(row)).number, number)) continue;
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
  // 6-8. One row; the boxes emptied; the count.
  Destination typed;
  typed.name = name;
  typed.number = number;
  typed.company = company;
  typed.prefix_kind = "0";
  typed.device = kDefaultDevice;
  AddSendListItem(typed);
  for (int i = 0; i < 3; ++i) Text1(i)->clear();
  UpdateDestinationCount();
  // 9. The list as it stands now.
  form::WriteTraceLog("AddList [COUNT]" + std::to_string(send_list().size()));
  for (const Destination& d : destinations_of(send_list())) {
    form::WriteTraceLog(d.name);
    form::WriteTraceLog(d.number);
    form::WriteTraceLog(d.company);
  }
  return true;
}

}  // namespace zep::tollan
