// frmGroupAdd: the small modal dialog in which the user names a new group or
// gives a group a new name. The group dialog (frm_group.h) opens it for its
// New and Update buttons and hands it the values below.
//
// OK refuses a name that a person folder or group of the country already
// bears (exactly, case and width counting), then writes at once: a rename
// sets foldaname of g_intSelectedGroupId; a new group takes the lowest free
// id from 202 to 301, found and inserted in one write transaction, and sets
// g_intTargetGroupId. A write that fails, or no free id, keeps the dialog
// open with nothing written. Cancel, Esc and the close box change nothing.
//
// Names are at most 32 UTF-8 bytes: typing stops at the limit, and a longer
// text that reaches the box (pasted) is cut to its longest prefix within 32
// bytes. The stored name is the text trimmed of blanks.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;

namespace zep::brennow {

// Shared with the group dialog: the name handed over ("" for a new group),
// the group renamed, and the group to select after this dialog.
inline std::string g_strGroupName;
inline int16_t g_intSelectedGroupId = 0;
inline int16_t g_intTargetGroupId = 0;

inline constexpr int kGroupNameBytes = 32;
inline constexpr int kLabelNewGroupCaption = 80;
inline constexpr int kLabelRenameGroupCaption = 81;
inline constexpr int kLabelGroupMessageTitle = 131;
inline constexpr int kLabelGroupNameInUse = 132;

class FrmGroupAdd : public QDialog {
  Q_OBJECT
 public:
  explicit FrmGroupAdd(QWidget* owner = nullptr);
  // OK: true when the name was stored and the dialog closed.
  bool SaveGroupName();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void text_changed();

  bool loading_ = true;
  QLineEdit* name_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace zep::brennow
