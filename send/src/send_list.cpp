// The send list of the send panel (see frm_send_panel.h): ListView1 and its
// hidden twin ListView4 as one row-pair model whose rows are the destination
// records of destination.h, so a shown row and its record never drift apart
// through an add, a removal or a sort. At most 999 rows.
//
// Adding from the address book takes the address list's rows (its twin
// ListView5 carries the record's columns 0-11) and marks them "0" (taken
// from the book, re-checked by the send command); an edited row is marked
// "1" (kept as the user made it) and moves to the end, or to its sorted
// place when the list is sorted.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QHeaderView>
#include <QComboBox>

#include <cstdlib>

#include "zep/addressbook/folder_rows.h"
#include "zep/addressbook/text_rules.h"
#include "zep/form/geometry.h"
#include "zep/form/list_controls.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_add_message.h"
#include "zep/tollan/frm_personal_update.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr int kColumnWidthTwips = 1700;
constexpr int kDeviceDeleted = 99;
constexpr const char* kFromAddressBook = "0";
constexpr const char* kEditedInList = "1";

std::string cell(const std::vector<std::string>& cells, std::size_t column) {
  return column < cells.size() ? cells[column] : std::string();
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void SendPanel::InitListColumns() {
  send_list_->clear();
  address_list_->clear();
  work_list_.clear();
  for (QTreeView* list : {list_view1_, list_view2_})
    for (int c = 0; c < kSendListShownColumns; ++c)
      list->header()->resizeSection(c, to_pixels_x(kColumnWidthTwips));
  // The name column sorts descending at its first click, the others ascending.
  send_sort_ = form::PairListSort(kSendListShownColumns);
  address_sort_ = form::PairListSort(kAddressShownColumns);
}

void SendPanel::AddSendListItem(const Destination& destination) {
  add_send_row(to_pair_row(destination));
  UpdateDestinationCount();
}

void SendPanel::add_send_row(const form::PairRow& row) { send_list_->add(row); }

void SendPanel::UpdateDestinationCount() {
  const QString count =
      QString::number(send_list_->size() + (text1_[0]->text().isEmpty() ? 0 : 1));
  if (label2_->text() == count) return;
  label2_->setText(count);
  // The change of the count: the preview's cover sheet names the recipients.
  const ProgramState& s = program_state();
  if (!m_bLoading && combo1_->currentIndex() != 0 && s.g_WindowView.bPreviewWindow)
    program_state().g_bCoverSheetChanged = true;
}

void SendPanel::trace_send_list(const char* tag) {
  form::WriteTraceLog(tag + std::to_string(send_list_->size()));
  for (int row = 0; row < send_list_->size(); ++row) {
    const Destination d = destination_of(send_list_->row(row));
    form::WriteTraceLog(d.name);
    form::WriteTraceLog(d.number);
    form::WriteTraceLog(d.company);
  }
}

void SendPanel::AddAddressEntriesToSendList() {
  ProgramState& s = program_state();
  // 1. The entries: every listed member of a group chosen in the tree, else
  // the selected entries.
  std::vector<int> chosen;
  if (m_strActiveAddressControl == "TreeView1" && addressbook::is_group_id(m_SelectedFolderId)) {
    for (int p = 0; p < address_list_->size(); ++p) chosen.push_back(p);
  } else {
    chosen = form::selected_rows(list_view2_);
    if (chosen.empty()) return;
  }
  // 2. Several at once offer "add all".
  s.g_bAddMultiple = chosen.size() != 1;
  s.g_bAddAll = false;
  const std::string dev_ini = GetDevIniPath();
  for (int p : chosen) {
    const form::PairRow& entry = address_list_->row(p);
    const std::string number = trimmed(cell(entry.twin, 1));
    // 3.1 A usable number.
    if (CompareFaxNumbers(number, "")) {
      ShowLabelMessage("Message2", "MessageCaption10", form::MessageIcon::Warning);
      list_view2_->setFocus();
      continue;
    }
    // 3.2 A number already listed, unless "add all" was chosen.
    bool declined = false;
    if (!s.g_bAddAll)
      for (int row = 0; row < send_list_->size(); ++row) {
        if (!CompareFaxNumbers(destination_of(send_list_->row(row)).number, number)) continue;
        addressbook::CheckFaxNumber(number, s.g_strAddMessageText, addressbook::kFaxNumberDigits, "");
        FrmAddMessage question(this);
        question.exec();
        declined = s.g_bDialogCancel;
        s.g_bDialogCancel = false;
        break;
      }
    if (declined) continue;
    // 3.3 Room in the list.
    if (send_list_->size() >= kSendListMax) {
      ShowLabelMessage("Message1", "Message1Caption", form::MessageIcon::Error);
      break;
    }
    // 3.4 The entry's device still registered.
    const std::string device = cell(entry.twin, 11);
    if (!dev_ini.empty() && form::GetIniInt(device, "Type", dev_ini, 0) == kDeviceDeleted) {
      ShowLabelMessage("NoDeviceMsg1", "MessageCaption10", form::MessageIcon::Warning);
      break;
    }
    // 3.5 Only the allowed characters.
    std::string ignored;
    if (!addressbook::CheckFaxNumber(number, ignored, addressbook::kFaxNumberValidate, "")) {
      ShowLabelMessage("Message12", "MessageCaption10", form::MessageIcon::Warning);
      break;
    }
    // 3.6 The row, with the entry's record.
    form::PairRow row;
    row.shown = entry.shown;
    row.shown.resize(kSendListShownColumns);
    row.twin = entry.twin;
    row.twin.resize(kSendListTwinColumns - 1);
    row.twin.push_back(kFromAddressBook);
    add_send_row(row);
  }
  // 4-6. The count, the buttons, the list as it stands now.
  UpdateDestinationCount();
  SetAddDeleteButtons();
  trace_send_list("AddList [COUNT]");
}

void SendPanel::DeleteFromSendList() {
  std::vector<int> positions;
  if (form::GetSelectedItems(list_view1_, positions) == 0) return;
  for (std::size_t k = 0; k < positions.size(); ++k)
    send_list_->remove(positions[k] - 1 - static_cast<int>(k));
  const int left = send_list_->size();
  if (left > 0) form::select_row(list_view1_, left < positions.front() ? 0 : positions.front() - 1);
  UpdateDestinationCount();
  SetAddDeleteButtons();
  trace_send_list("DellList [COUNT]");
}

void SendPanel::EditSendListRow() {
  ProgramState& s = program_state();
  // 1. A row under the pointer.
  if (send_list_->size() == 0) return;
  if (form::GetListViewHitIndex(list_view1_) <= 0) {
    command2_[1]->setEnabled(false);
    return;
  }
  // 2. The first selected row into the edit buffer.
  const std::vector<int> selected = form::selected_rows(list_view1_);
  if (selected.empty()) return;
  const int i = selected.front();
  const Destination row = destination_of(send_list_->row(i));
  s.g_strEditNumber = row.number;
  s.g_strEditName = row.name;
  s.g_strEditCompany = row.company;
  s.g_nEditPrefixKind = static_cast<int16_t>(std::atoi(row.prefix_kind.c_str()));  // "" is 0
  s.g_nEditIndex = static_cast<int16_t>(i + 1);
  // 3-4. The edit dialog, from the panel only.
  if (QApplication::activeWindow() != this) return;
  run_command([&] {
    std::vector<std::string> numbers;
    for (const Destination& d : destinations_of(*send_list_)) numbers.push_back(d.number);
    FrmPersonalUpdate edit(std::move(numbers), this);
    edit.exec();
  });
  if (s.g_bDialogCancel) return;
  // 5. The preview's cover sheet names the recipient.
  if (combo1_->currentIndex() != 0 && s.g_WindowView.bPreviewWindow) s.g_bCoverSheetChanged = true;
  // 6-8. The row anew, at the end (or its sorted place).
  Destination edited = row;
  edited.name = s.g_strEditName;
  edited.number = s.g_strEditNumber;
  edited.company = s.g_strEditCompany;
  edited.prefix_kind = std::to_string(s.g_nEditPrefixKind);
  if (!row.entry_id.empty()) {
    // Columns 3-9 and 11 from the entry as the address list shows it; an
    // entry not listed now keeps what the row had.
    for (int p = 0; p < address_list_->size(); ++p) {
      const std::vector<std::string>& twin = address_list_->row(p).twin;
      if (cell(twin, 3) != row.entry_id) continue;
      edited.department = cell(twin, 4);
      edited.honorific = cell(twin, 5);
      edited.title = cell(twin, 6);
      edited.address = cell(twin, 7);
      edited.telephone = cell(twin, 8);
      edited.extension = cell(twin, 9);
      edited.device = cell(twin, 11);
      break;
    }
    edited.mark = kEditedInList;
  } else {
    edited.device = kDefaultDevice;
    edited.mark.clear();
  }
  send_list_->remove(i);
  add_send_row(to_pair_row(edited));
  // 9. The first row with the edited texts.
  for (int p = 0; p < send_list_->size(); ++p) {
    const Destination d = destination_of(send_list_->row(p));
    if (d.name == edited.name && d.number == edited.number && d.company == edited.company) {
      form::select_row(list_view1_, p);
      break;
    }
  }
  UpdateDestinationCount();
}

void SendPanel::SortSendList(int column) { send_sort_.click(*send_list_, column); }

void SendPanel::SetAddDeleteButtons() {
  const ProgramState& s = program_state();
  bool add = false;
  if (!text1_[0]->text().isEmpty() && m_iSelectedTab == kDirectInputTab)
    add = s.g_bSendReInput == 0 || !text1_[3]->text().isEmpty();
  else if (m_iSelectedTab == kAddressBookTab)
    add = form::GetSelectedCount(list_view2_) > 0;
  command2_[0]->setEnabled(add);
  command2_[1]->setEnabled(form::GetSelectedCount(list_view1_) > 0);
}

void SendPanel::ListView1_MouseDown(QPoint pixels, bool right_button) {
  const QModelIndex index = list_view1_->indexAt(pixels);
  if (send_list_->size() == 0 || !index.isValid()) return;
  list_view1_->clearSelection();
  form::select_row(list_view1_, index.row());
  if (right_button) menu5_->exec(list_view1_->viewport()->mapToGlobal(pixels));
}

void SendPanel::ListKeyUp() { SetAddDeleteButtons(); }

}  // namespace zep::tollan
