// The workgroup chooser (see workgroup_select_dlg.h).
#include "zep/dovrik/workgroup_select_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "search_dialog_support.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/network_browse.h"
#include "zep/dovrik/search_lists.h"
#include "zep/form/dialogs.h"

namespace zep::dovrik {

namespace {

// Shows the workgroups of the network as a one-level tree and hands the chosen name back through
// the caller's string. The constructor fills the tree completely; afterwards selection_changed
// keeps the chosen name and the OK button in step with the current item. Only accept writes to the
// caller's string, so a cancelled dialog leaves it as it was. These constants are the numbers
// under which the settings files hold the dialog's texts.
constexpr int kTextCaption = 175;
constexpr int kTextLabel = 176;
constexpr int kTextRoot = 177;
constexpr int kTextOk = 178;
constexpr int kTextCancel = 179;
constexpr int kTextProviderFailed = 182;

}  // namespace

// The dialog keeps a reference to the buffer, which must therefore outlive it; the source is used
// only while the tree is being filled.
WorkgroupSelectDlg::WorkgroupSelectDlg(const zep::devmgr::SettingsFiles& files, std::string& buffer,
                                       const zep::devmgr::WorkgroupSource& source)
    : buffer_(buffer) {
  auto text = [&](int number) { return QString::fromStdString(files.GetText(number)); };
  // 1. The window and its four controls.
  setObjectName("171");
  setWindowTitle(text(kTextCaption));
  size_dialog(*this, 215, 187);
  auto* label = new QLabel(text(kTextLabel), this);
  label->setObjectName("1105");
  place(label, 7, 7, 200, 8);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("1104");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setDragDropMode(QAbstractItemView::NoDragDrop);
  place(tree_, 7, 18, 201, 140);
  ok_ = new QPushButton(text(kTextOk), this);
  ok_->setObjectName("1");
  ok_->setDefault(true);
  place(ok_, 101, 166, 50, 14);
  auto* cancel = new QPushButton(text(kTextCancel), this);
  cancel->setObjectName("2");
  place(cancel, 158, 166, 50, 14);
  connect(ok_, &QPushButton::clicked, this, &WorkgroupSelectDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &WorkgroupSelectDlg::reject);

  // 2. The provider of the network (read only to say when it cannot be).
  std::string provider;
  // A failure is only reported: the dialog goes on to list the workgroups, and the provider's name
  // is not used further.
  if (zep::devmgr::GetNetworkProviderName(provider) != 0) show_check_failed(*this, files, kTextProviderFailed, nullptr);
  // 3. The workgroups at the top of the network.
  SearchNameQueue names;
  for (const std::string& name : EnumerateWorkgroups(source)) names.Push(name);
  // 4. The root and the workgroups under it, expanded.
  auto* root = new QTreeWidgetItem(tree_, QStringList{text(kTextRoot)});
  // Keeps the expand mark on the root even when no workgroup was found and it has no children.
  root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  // An empty string from Pop is taken as the end of the queue.
  for (std::string name = names.Pop(); !name.empty(); name = names.Pop()) {
    auto* item = new QTreeWidgetItem(root, QStringList{QString::fromStdString(name)});
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }
  root->setExpanded(true);
  // 5. Nothing chosen yet.
  ok_->setEnabled(false);
  // Connected after the tree is filled, so that building it cannot trigger the handler.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { selection_changed(); });
}

void WorkgroupSelectDlg::selection_changed() {
  const QTreeWidgetItem* item = tree_->currentItem();
  // Only an item with a parent is a workgroup; the root, or no current item, clears the choice and
  // disables OK.
  const bool workgroup = item != nullptr && item->parent() != nullptr;
  chosen_ = workgroup ? item->text(0).toStdString() : std::string();
  ok_->setEnabled(workgroup);
}

void WorkgroupSelectDlg::accept() {
  // Ending with no choice counts as a cancel, so the caller never gets an accepted result with an
  // empty name.
  if (chosen_.empty()) {
    reject();
    return;
  }
  buffer_ = chosen_;
  QDialog::accept();
}

// Blocks until the dialog closes and turns Qt's result into the sheet codes; the buffer holds a
// new choice only when kSheetOk is returned.
int RunWorkgroupSelect(const zep::devmgr::SettingsFiles& files, std::string& buffer,
                       const zep::devmgr::WorkgroupSource& source) {
  WorkgroupSelectDlg dialog(files, buffer, source);
  return dialog.exec() == QDialog::Accepted ? kSheetOk : kSheetCancel;
}

}  // namespace zep::dovrik
