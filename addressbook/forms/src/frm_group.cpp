// The group registration dialog (see frm_group.h).
#include "zep/brennow/frm_group.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <charconv>

#include "zep/addressbook/services.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/frm_group_add.h"
#include "zep/brennow/program_state.h"
#include "zep/brennow/dialog_text.h"
#include "zep/brennow/twips_place.h"
#include "zep/form/dialogs.h"
#include "zep/form/geometry.h"
#include "zep/form/trace_log.h"
#include "zep/norbelnet_schema.h"

namespace zep::brennow {

namespace {

namespace ab = addressbook;
namespace schema = norbelnet_schema;

constexpr int kLabelGroupName = 60;
constexpr int kLabelMembers = 64;
constexpr int kLabelName = 22;
constexpr int kLabelFaxNumber = 24;
constexpr int kLabelColon = 100;
// Sort columns count from 1, so 2 is the fax number, which is shown[1] in a row.
constexpr int kFaxColumn = 2;
constexpr std::size_t kTwinKey = 2;    // tourokuid in a person's twin row
constexpr std::size_t kGroupKey = 1;   // foldaid in a group's twin row


// Reads the number at the start of the text: " 205 " gives 205 and "12a" gives 12. Empty,
// non-numeric or too large text leaves value at 0, which the callers treat as no id.
int32_t key_of(const std::string& text) {
  const std::string t = trim_blanks(text);
  int32_t value = 0;
  std::from_chars(t.data(), t.data() + t.size(), value);
  return value;
}

// A person row from the columns name, gaisenfax and tourokuid.
form::PairRow person_row(db::Recordset& rows) {
  // The shown cells are trimmed, while the twin keeps the name as stored. The id travels in the
  // twin as text, empty for a null, so later steps can find the person without reading the table
  // again.
  const std::string name = rows.get_text(0);
  const std::string fax = trim_blanks(rows.get_text(1));
  const std::string id = rows.is_null(2) ? "" : std::to_string(rows.get_int(2));
  return {.shown = {trim_blanks(name), fax}, .twin = {name, fax, id}};
}

// Traced before it runs, so a statement the database refuses is in the log too.
int16_t write(const std::string& sql, std::initializer_list<db::Param> values) {
  form::WriteTraceLog("[frmGroup] " + ab::statement_trace_text(sql, values));
  return ab::GetDataBaseUpdate(sql, values, false);
}

}  // namespace

// Membership edits go to datGroupTmp, a working copy of datGroup: FillGroupTmp makes it, the move
// buttons change it, ok copies it back and done empties it. Groups themselves are deleted from the
// real tables at once. The copy must exist before activate first reads members from it.
FrmGroup::FrmGroup(QWidget* owner) : QDialog(owner) {
  setObjectName("frmGroup");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  run_name_dialog = [](QWidget* parent) {
    FrmGroupAdd dialog(parent);
    dialog.exec();
  };
  build();
  filled_ = FillGroupTmp();
  LoadPersons();
  UpdateGroupButtons(0);
  UpdateMoveButtons();
  LoadGroups();
  // Runs after LoadGroups, since it counts the loaded rows and overrides the Delete state that
  // LoadGroups has just set from the selection.
  new_and_delete_rule();
}

QTreeView* FrmGroup::make_list(const char* name, form::PairListModel* model, bool several) {
  auto* list = new QTreeView(this);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setModel(model);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(several ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
  list->header()->setSectionsClickable(true);
  list->header()->setStretchLastSection(false);
  // The clicked signal reports the mouse only; the filter lets eventFilter follow arrow keys and
  // focus changes as well.
  list->installEventFilter(this);
  return list;
}

void FrmGroup::build() {
  setWindowTitle(label_qtext(kLabelGroupCaption));
  fix_client_twips(this, 6000, 4890);
  groups_ = new form::PairListModel({label_qtext(kLabelGroupName)}, this);
  persons_ = new form::PairListModel({label_qtext(kLabelName), label_qtext(kLabelFaxNumber)}, this);
  members_ = new form::PairListModel({label_qtext(kLabelName), label_qtext(kLabelFaxNumber)}, this);
  auto* group_title = new QLabel(label_qtext(kLabelGroupName) + label_qtext(kLabelColon), this);
  group_title->setObjectName("Label2(0)");
  place_twips(group_title, 120, 50, 1455, 255);
  group_list_ = make_list("ListView1", groups_, false);
  place_twips(group_list_, 45, 300, 4575, 1695);
  // The column leaves 100 of the list's 4575 twips free; the last section is not stretched, so
  // this width stands.
  group_list_->header()->resizeSection(0, twips_x(this, 4575 - 100));
  const auto button = [this](const char* name, const QString& caption, int left, int top,
                             int width) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default, so without this Enter would press the focused
    // button instead of the default one, OK.
    b->setAutoDefault(false);
    place_twips(b, left, top, width, 375);
    return b;
  };
  new_ = button("Command1(0)", label_qtext(61), 4800, 480, 1095);
  update_ = button("Command1(1)", label_qtext(62), 4800, 960, 1095);
  delete_ = button("Command1(4)", label_qtext(63), 4800, 1440, 1095);
  auto* rule = new QFrame(this);
  rule->setObjectName("Label1");
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  place_twips(rule, 120, 2040, 5775, 45);
  auto* member_title = new QLabel(label_qtext(kLabelMembers) + label_qtext(kLabelColon), this);
  member_title->setObjectName("Label2(1)");
  place_twips(member_title, 3480, 2160, 1455, 255);
  person_list_ = make_list("ListView2", persons_, true);
  place_twips(person_list_, 45, 2400, 2595, 1935);
  add_ = button("Command2(0)", ">>", 2760, 2760, 495);
  remove_ = button("Command2(1)", "<<", 2760, 3600, 495);
  member_list_ = make_list("ListView3", members_, true);
  place_twips(member_list_, 3360, 2400, 2595, 1935);
  for (QTreeView* list : {person_list_, member_list_})
    for (int c = 0; c < 2; ++c) list->header()->resizeSection(c, twips_x(this, 1500));
  auto* ok = button("Command1(2)", label_qtext(35), 2760, 4440, 1455);
  ok->setDefault(true);
  auto* cancel = button("Command1(3)", label_qtext(36), 4440, 4440, 1455);

  connect(new_, &QPushButton::clicked, this, [this] { new_group(); });
  connect(update_, &QPushButton::clicked, this, [this] { update_group(); });
  connect(delete_, &QPushButton::clicked, this, [this] { delete_groups(); });
  connect(add_, &QPushButton::clicked, this, [this] { add_members(); });
  connect(remove_, &QPushButton::clicked, this, [this] { remove_members(); });
  connect(ok, &QPushButton::clicked, this, [this] { this->ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
  connect(group_list_, &QTreeView::clicked, this, [this] { refresh_members(); });
  for (QTreeView* list : {person_list_, member_list_})
    connect(list, &QTreeView::clicked, this, [this] { UpdateMoveButtons(); });
  // The lambda's reference leads to the sort member itself, not to the parameter, so it stays
  // valid after build returns. Header sections count from 0 and sort columns from 1, hence the
  // added 1.
  const auto sortable = [this](QTreeView* list, form::PairListModel* model, form::PairListSort& sort) {
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [model, &sort](int section) { sort.click(*model, section + 1); });
  };
  sortable(group_list_, groups_, group_sort_);
  sortable(person_list_, persons_, person_sort_);
  sortable(member_list_, members_, member_sort_);
}

// True only when both statements went through; ok relies on that through filled_. The insert names
// no columns, so the select has to list them in the order of datGroupTmp, and ok does the same in
// the other direction.
bool FrmGroup::FillGroupTmp() {
  // Emptied first: rows a dialog that died left behind are not copied.
  return ab::UpdateDatabase(
             [](db::Database& database) {
               database.execute("DELETE FROM datGroupTmp");
               database.execute(
                   "INSERT INTO datGroupTmp SELECT tourokuid, foldaid FROM datGroup");
             },
             false) == ab::kUpdateDone;
}

// A failure here is not reported: FillGroupTmp empties the table again at the next opening.
void FrmGroup::ClearGroupTmp() { ab::GetDataBaseUpdate("DELETE FROM datGroupTmp", {}, false); }

// Lists groups 202 to 301 of the configured country. If the query cannot be opened the list stays
// empty. At the end the selection is counted again, so the buttons and g_strGroupName match the
// refilled list.
void FrmGroup::LoadGroups() {
  groups_->clear();
  form::OpenedRecordset query;
  if (!ab::OpenRecordsetWithMessage(
          query,
          "SELECT foldaid, foldaname FROM datFolda WHERE foldaid > 201 AND foldaid < 302 AND "
          "countrycode = ? ORDER BY foldaid",
          {ab::GetCountryCode()}, false))
    return;
  for (db::Recordset& rows = *query.recordset; !rows.eof(); rows.move_next()) {
    // A group without a name is left out; its row stays in datFolda.
    if (rows.is_null(1)) continue;
    const std::string name = rows.get_text(1);
    groups_->add({.shown = {trim_blanks(name)}, .twin = {name, std::to_string(rows.get_int(0))}});
  }
  UpdateGroupButtons(static_cast<int>(form::selected_rows(group_list_).size()));
}

// Adds to the list without clearing it, which fits its single call from the constructor; a second
// call would double every person.
void FrmGroup::LoadPersons() {
  form::OpenedRecordset query;
  // The sort column is one of two fixed names, never outside text.
  if (!ab::OpenRecordsetWithMessage(query,
                                    "SELECT name, gaisenfax, tourokuid FROM datBrennow WHERE "
                                    "tourokuid > 0 ORDER BY " +
                                        ab::GetSortFieldName(),
                                    {}, false))
    return;
  for (db::Recordset& rows = *query.recordset; !rows.eof(); rows.move_next())
    persons_->add(person_row(rows));
  form::fit_columns_to_rows(*person_list_);
}

// Reads the working copy, so moves not yet confirmed by OK are shown. A group of 0 stands for no
// selection; the listed ids start at 202.
void FrmGroup::LoadMembers(int16_t group) {
  members_->clear();
  form::OpenedRecordset query;
  // A membership whose person is gone shows no row and stays in the table.
  if (ab::OpenRecordsetWithMessage(
          query,
          "SELECT b.name, b.gaisenfax, b.tourokuid FROM datGroupTmp g JOIN datBrennow b ON "
          "b.tourokuid = g.tourokuid WHERE g.foldaid = ?",
          {group}, false))
    for (db::Recordset& rows = *query.recordset; !rows.eof(); rows.move_next())
      members_->add(person_row(rows));
  // The query has no order of its own. A refill goes back to the fax column, whichever heading was
  // clicked, but keeps the direction the model has now.
  members_->sort_by(kFaxColumn, members_->order());
  form::fit_columns_to_rows(*member_list_);
}

// Spontaneous show events come from the window system, for example on restoring a minimised
// window. Skipping them keeps the user's selection from being set back to g_intCurrentGroupId.
void FrmGroup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) activate();
}

// Selects the group named by g_intCurrentGroupId, where 0 means none, and then loads its members.
// It runs at opening and again after the name dialog. If that group is not in the list the
// selection stays as it is.
void FrmGroup::activate() {
  if (g_intCurrentGroupId != 0 && groups_->size() != 0) {
    for (int row = 0; row < groups_->size(); ++row)
      if (key_of(groups_->row(row).twin[kGroupKey]) == g_intCurrentGroupId) {
        form::select_row(group_list_, row);
        break;
      }
    person_list_->setFocus();
  } else {
    group_list_->setFocus();
  }
  // GetCurrentGroup also sets group_id_, the group that add_members and remove_members write to,
  // so it has to follow each change of selection.
  LoadMembers(GetCurrentGroup());
  UpdateMoveButtons();
}

// Runs after a click or an arrow key in the group list. The move buttons come last because they
// depend on the selection in the reloaded member list.
void FrmGroup::refresh_members() {
  members_->clear();
  UpdateGroupButtons(static_cast<int>(form::selected_rows(group_list_).size()));
  LoadMembers(GetCurrentGroup());
  UpdateMoveButtons();
}

// Returns the selected group's foldaid and stores it in group_id_ and g_intSelectedGroupId.
// Without a selection it returns 0 and leaves both at their last value, so callers go by the
// return value. The ids end at 301 and fit 16 bits.
int16_t FrmGroup::GetCurrentGroup() {
  const std::vector<int> selected = form::selected_rows(group_list_);
  if (selected.empty()) return 0;
  group_id_ = static_cast<int16_t>(key_of(groups_->row(selected.front()).twin[kGroupKey]));
  g_intSelectedGroupId = group_id_;
  return group_id_;
}

// The buttons follow the count passed in, but g_strGroupName is taken from the list's own
// selection, trimmed, and is empty when no group is selected.
void FrmGroup::UpdateGroupButtons(int selected) {
  update_->setEnabled(selected != 0);
  delete_->setEnabled(selected != 0);
  const std::vector<int> rows = form::selected_rows(group_list_);
  g_strGroupName = rows.empty() ? "" : groups_->row(rows.front()).shown[0];
}

// Both directions need a selected group as well as a selected person, because without one
// group_id_ can still name an earlier group.
void FrmGroup::UpdateMoveButtons() {
  const bool group = !form::selected_rows(group_list_).empty();
  add_->setEnabled(group && !form::selected_rows(person_list_).empty());
  remove_->setEnabled(group && !form::selected_rows(member_list_).empty());
}

// New stops at kMaxGroups. Delete depends here on the number of groups and not on the selection,
// so it can be enabled with no group selected; delete_groups checks for that itself.
void FrmGroup::new_and_delete_rule() {
  new_->setEnabled(groups_->size() < kMaxGroups);
  delete_->setEnabled(groups_->size() >= 1);
}

// An id that is not listed, such as 0, leaves the selection as it is.
void FrmGroup::select_group(int16_t id) {
  for (int row = 0; row < groups_->size(); ++row)
    if (key_of(groups_->row(row).twin[kGroupKey]) == id) {
      form::select_row(group_list_, row);
      return;
    }
}

// Talks to the name dialog through two globals: g_intTargetGroupId is the group to rename, or 0
// for a new one, and g_strGroupName is the text to start from. After the dialog the target id is
// read again to choose the row to select.
void FrmGroup::name_group(bool rename) {
  if (rename) {
    // Goes by the list's current row; without one it returns before the globals are touched or the
    // dialog opens.
    const QModelIndex current = group_list_->currentIndex();
    if (!current.isValid()) return;
    const form::PairRow& row = groups_->row(current.row());
    g_intTargetGroupId = static_cast<int16_t>(key_of(row.twin[kGroupKey]));
    g_strGroupName = row.twin[0];
  } else {
    g_intTargetGroupId = 0;
    g_strGroupName.clear();
  }
  run_name_dialog(this);
  // The dialog is active again: its activation steps come first.
  activate();
  // The refill has to come before select_group, because a group just added gets its row only here.
  LoadGroups();
  select_group(g_intTargetGroupId);
  new_and_delete_rule();
}

// Works on the real tables straight away, not on the copy alone, so Cancel does not bring a
// deleted group back. If the question is refused, no row is selected or the database fails, the
// lists stay as they were.
void FrmGroup::delete_groups() {
  if (form::show_message({.text = ab::GetLabelName(kLabelDeleteGroupQuestion),
                          .caption = ab::GetLabelName(kLabelDeleteGroupTitle),
                          .icon = form::MessageIcon::Warning,
                          .buttons = form::MessageButtons::OkCancel,
                          .owner = this}) != form::MessageAnswer::Ok) {
    new_and_delete_rule();
    return;
  }
  const std::vector<int> selected = form::selected_rows(group_list_);
  if (selected.empty()) {
    new_and_delete_rule();
    return;
  }
  // The ids are taken from the rows before the update, since the list is rebuilt afterwards and
  // row numbers would then mean other groups.
  std::vector<int16_t> ids;
  for (int row : selected) ids.push_back(static_cast<int16_t>(key_of(groups_->row(row).twin[kGroupKey])));
  const int32_t country = ab::GetCountryCode();
  // The groups and their memberships go together, or none of them.
  const int16_t result = ab::UpdateDatabase(
      [&](db::Database& database) {
        for (int16_t id : ids) {
          form::WriteTraceLog("[DeleteGroups] " + std::to_string(id) + ", " +
                              std::to_string(country));
          database.execute("DELETE FROM datGroup WHERE foldaid = ?", {id});
          // The working copy has to lose the memberships too, or ok would write them back to
          // datGroup for a group that is gone.
          database.execute("DELETE FROM datGroupTmp WHERE foldaid = ?", {id});
          database.execute("DELETE FROM datFolda WHERE foldaid = ? AND countrycode = ?",
                           {id, country});
        }
      },
      false);
  if (result != ab::kUpdateDone) {
    new_and_delete_rule();
    return;
  }
  LoadGroups();
  if (groups_->size() != 0) {
    form::select_row(group_list_, 0);
    group_list_->setFocus();
  }
  // When the last group was deleted GetCurrentGroup returns 0, and the member list comes up empty.
  LoadMembers(GetCurrentGroup());
  LoadGroups();
  new_and_delete_rule();
}

// Writes each selected person to the working copy first and then shows the row, so the list does
// not run ahead of the table. The limit is checked before each person: with room for two and three
// new persons selected, two go in and the message stops the third.
void FrmGroup::add_members() {
  const std::vector<int> selected = form::selected_rows(person_list_);
  // Persons who are already members are skipped, and the message about them comes once per click
  // however many there are.
  bool told = false;
  for (int p : selected) {
    if (members_->size() >= kMaxMembers) {
      form::show_message({.text = ab::GetLabelName(ab::kLabelBookFull),
                          .caption = ab::GetLabelName(kLabelMembersTitle),
                          .icon = form::MessageIcon::Warning,
                          .buttons = form::MessageButtons::Ok,
                          .owner = this});
      break;
    }
    const form::PairRow& person = persons_->row(p);
    bool member = false;
    for (int m = 0; m < members_->size() && !member; ++m)
      member = members_->row(m).twin[kTwinKey] == person.twin[kTwinKey];
    if (member) {
      if (!told)
        form::show_message({.text = ab::GetLabelName(kLabelAlreadyMember),
                            .caption = ab::GetLabelName(kLabelMembersTitle),
                            .icon = form::MessageIcon::Warning,
                            .buttons = form::MessageButtons::Ok,
                            .owner = this});
      told = true;
      continue;
    }
    // A row the table refused is not shown; the rest of the click stops.
    if (write("INSERT INTO datGroupTmp VALUES (?, ?)", {key_of(person.twin[kTwinKey]), group_id_}) !=
        ab::kUpdateDone)
      break;
    // The row goes over with its twin, so remove_members later finds the tourokuid in it.
    members_->add(person);
  }
  form::fit_columns_to_rows(*member_list_);
  UpdateMoveButtons();
}

void FrmGroup::remove_members() {
  const std::vector<int> selected = form::selected_rows(member_list_);
  if (selected.empty()) return;
  int removed = 0;
  for (int s : selected) {
    // Each removal moves the later rows up by one, so the selected rows must come in ascending
    // order. With rows 2 and 5 selected, row 5 is found at 5 - 1 = 4 after the first removal.
    const int row = s - removed;
    if (write("DELETE FROM datGroupTmp WHERE tourokuid = ? AND foldaid = ?",
              {key_of(members_->row(row).twin[kTwinKey]), group_id_}) != ab::kUpdateDone)
      break;
    members_->remove(row);
    ++removed;
  }
  // Selects the row that moved into the first removed place, or row 0 when that place is past the
  // end. With 3 as the first selected row, four members left select row 3 and three left select
  // row 0.
  if (members_->size() != 0)
    form::select_row(member_list_, members_->size() < selected.front() + 1 ? 0 : selected.front());
  UpdateMoveButtons();
}

// Replaces all of datGroup with the working copy in one update, which is why the copy holds every
// group's memberships and not only the shown one's. If the update fails the dialog stays open with
// the edits still in datGroupTmp.
void FrmGroup::ok() {
  // A copy that failed at opening holds nothing to give back: datGroup stays.
  if (filled_ &&
      ab::UpdateDatabase(
          [](db::Database& database) {
            form::WriteTraceLog("[CommitMembers] datGroupTmp to datGroup");
            database.execute("DELETE FROM datGroup");
            database.execute("INSERT INTO datGroup SELECT tourokuid, foldaid FROM datGroupTmp");
          },
          false) != ab::kUpdateDone)
    return;
  accept();
}

// The flag tells the opener that the dialog was cancelled; FrmPhonePanel::EditGroups sets it to 0
// beforehand and takes any other value as cancelled.
void FrmGroup::cancel() {
  g_intCancelFlag = -1;
  reject();
}

// QDialog's accept and reject both end here, so the working copy is emptied however the dialog
// closes. For OK this comes after ok has copied the rows back.
void FrmGroup::done(int result) {
  ClearGroupTmp();
  QDialog::done(result);
}

// QDialog would answer Escape with a plain reject, which leaves g_intCancelFlag unset, so the key
// is sent through cancel instead.
void FrmGroup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool FrmGroup::eventFilter(QObject* watched, QEvent* event) {
  // The release is used because the list has handled the press by then and the selection is
  // already the new one.
  if (watched == group_list_ && event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)
      refresh_members();
  }
  // Entering either list by keyboard sends no clicked signal, so the move buttons are brought up
  // to date on focus as well.
  if ((watched == person_list_ || watched == member_list_) && event->type() == QEvent::FocusIn)
    UpdateMoveButtons();
  return QDialog::eventFilter(watched, event);
}

// Returns no result; a caller learns of a cancel from g_intCancelFlag.
void ShowGroupDialog(QWidget* owner) {
  FrmGroup dialog(owner);
  dialog.exec();
}

}  // namespace zep::brennow
