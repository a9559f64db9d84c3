// frmGroup: the modal dialog in which the user keeps the groups of the
// address book (rows of datFolda, ids 202 to 301 per country code) and their
// members (rows of datGroup). The main window opens it through
// ShowGroupDialog (form_launch.h) with g_intCurrentGroupId set.
//
// Two kinds of change:
// - New, Update (through frmGroupAdd) and Delete write groups at once;
//   Cancel does not undo them.
// - Membership changes (">>", "<<") go to the scratch table datGroupTmp,
//   a copy of datGroup taken at opening. Only OK copies it back; every
//   closing empties it.
//
// Invariants:
// - The copy into datGroupTmp and the copy back into datGroup are each one
//   write transaction: all rows or none. A copy that failed at opening is
//   never copied back, so OK cannot empty datGroup; the opening's first step
//   empties datGroupTmp, so rows a dead dialog left there are not copied.
// - A write that fails (the service has shown its message) changes no list:
//   the lists show what the tables hold.
// - Each list and its twin are one form::PairListModel: the key of a row is read
//   from the same row.
// - A group's deletion names its country, so a same-numbered group of
//   another country stays.
//
// Endings: OK (copied back, closed), Cancel or Esc (g_intCancelFlag = -1),
// the close box (closed, g_intCancelFlag left 0). A failed copy back keeps
// the dialog open.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "zep/form/pair_list.h"

class QPushButton;
class QTreeView;

namespace zep::brennow {

inline constexpr int kLabelGroupCaption = 65;
inline constexpr int kLabelDeleteGroupQuestion = 124;
inline constexpr int kLabelDeleteGroupTitle = 125;
inline constexpr int kLabelAlreadyMember = 126;
inline constexpr int kLabelMembersTitle = 127;
inline constexpr int kMaxGroups = 100;
inline constexpr int kMaxMembers = 999;

class FrmGroup : public QDialog {
  Q_OBJECT
 public:
  explicit FrmGroup(QWidget* owner = nullptr);

  // The lists and their twins.
  form::PairListModel& groups() { return *groups_; }
  form::PairListModel& persons() { return *persons_; }
  form::PairListModel& members() { return *members_; }
  int16_t current_group() const { return group_id_; }

  // The buttons' work, as their clicks run it.
  void new_group() { name_group(false); }
  void update_group() { name_group(true); }
  void delete_groups();
  void add_members();
  void remove_members();
  void ok();
  void cancel();
  // The group list's click and arrow keys.
  void refresh_members();

  // Shows the name dialog; tests may answer it in its place.
  std::function<void(QWidget*)> run_name_dialog;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  void done(int result) override;

 private:
  void build();
  QTreeView* make_list(const char* name, form::PairListModel* model, bool several);
  bool FillGroupTmp();
  void ClearGroupTmp();
  void LoadGroups();
  void LoadPersons();
  void LoadMembers(int16_t group);
  void activate();
  int16_t GetCurrentGroup();
  void UpdateGroupButtons(int selected);
  void UpdateMoveButtons();
  void new_and_delete_rule();
  void name_group(bool rename);
  void select_group(int16_t id);

  bool filled_ = false;  // datGroupTmp holds the copy of datGroup
  int16_t group_id_ = 0;
  form::PairListModel* groups_ = nullptr;
  form::PairListModel* persons_ = nullptr;
  form::PairListModel* members_ = nullptr;
  form::PairListSort group_sort_{1};
  form::PairListSort person_sort_{2};
  form::PairListSort member_sort_{2};
  QTreeView* group_list_ = nullptr;   // ListView1 (twin ListView4)
  QTreeView* person_list_ = nullptr;  // ListView2 (twin ListView5)
  QTreeView* member_list_ = nullptr;  // ListView3 (twin ListView6)
  QPushButton* new_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace zep::brennow
