// The search settings dialog (see search_settings_dialog.h).
#include "zep/dovrik/search_settings_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "zep/devmgr/device_registry.h"
#include "zep/secret_codec.h"
#include "zep/devmgr/search_ranges.h"
#include "zep/devmgr/settings_files.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/list_host.h"
#include "zep/dovrik/range_dialog_calls.h"
#include "zep/dovrik/sheet_frame.h"
#include "zep/form/dialogs.h"
#include "zep/profile.h"

namespace zep::dovrik {

namespace {

using Row = std::vector<std::string>;

constexpr const char* kSelectedKindKey = "SelectedKind";
constexpr const char* kDefaultSubnetMask = "255.255.255.0";

// The library's section numbers for the dialog's kinds 1..3.
int range_kind(int kind) { return kind - 1; }

// The caller gives the column count: 2 for a visible list, 4 for a hidden one with password and
// name kind.
Row row_of(const QTreeWidgetItem* item, int columns) {
  Row row;
  for (int c = 0; c < columns; ++c) row.push_back(item->text(c).toStdString());
  return row;
}

std::vector<Row> rows_of(const QTreeWidget* list) {
  std::vector<Row> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(row_of(list->topLevelItem(i), list->columnCount()));
  return rows;
}

// The new item has no owner until it is put into a list, which then deletes it.
QTreeWidgetItem* item_of(const Row& row) {
  QStringList texts;
  for (const auto& text : row) texts << QString::fromStdString(text);
  return new QTreeWidgetItem(texts);
}

void append_row(QTreeWidget* list, const Row& row) { list->addTopLevelItem(item_of(row)); }

// takeTopLevelItem only detaches the item, so it is deleted here. The new row becomes the current
// one because taking the old one out lost its selection. The index must be a valid row.
void replace_row(QTreeWidget* list, int index, const Row& row) {
  delete list->takeTopLevelItem(index);
  list->insertTopLevelItem(index, item_of(row));
  list->setCurrentItem(list->topLevelItem(index));
}

QTreeWidget* make_list(QWidget* parent, const char* id, const std::vector<std::pair<QString, int>>& columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(id);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList headers;
  for (const auto& [text, width] : columns) headers << text;
  list->setHeaderLabels(headers);
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) list->setColumnWidth(c, columns[c].second);
  // The header reports sectionClicked only when its sections are clickable. Qt's own sorting is
  // not turned on; SortList rebuilds the rows instead.
  list->header()->setSectionsClickable(true);
  list->setVisible(false);
  return list;
}

// Byte-wise order of one column (no case folding, no numbers): 10.0.0.10
// comes before 10.0.0.9.
std::vector<int> sorted_order(const std::vector<Row>& rows, int column, bool ascending) {
  // order[k] is the old index of the row that goes to place k: the names B, A, C sorted ascending
  // give 1, 0, 2. Returning indexes instead of rows lets SortList apply one order to two lists.
  std::vector<int> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Only the first two columns are sorted; for another column the rows stay as they are.
  if (column != 0 && column != 1) return order;
  // Stable, so rows with equal text keep their present order in both directions.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int compared = rows[a][column].compare(rows[b][column]);
    return ascending ? compared < 0 : compared > 0;
  });
  return order;
}

// clear() deletes the items, so the rows must be copies taken beforehand, as rows_of makes them.
void put_rows(QTreeWidget* list, const std::vector<Row>& rows, const std::vector<int>& order) {
  list->clear();
  for (int index : order) append_row(list, rows[index]);
}

}  // namespace

// The order of the calls matters: the controls must exist before LoadRanges fills the lists, and
// ApplyLayout picks the kind that UpdateButtons and ResortLists then read. The two dialog lambdas
// use files_ only when they are called, by which time it is set.
SearchSettingsDlg::SearchSettingsDlg(DeviceListHost& host)
    : QDialog(host.window()),
      interfaces(zep::system::interface_addresses),
      ip_range_dialog([this](QTreeWidget& list, RangeEditRecord& record) {
        return RunIpRangeDlg(files_, list, record);
      }),
      server_range_dialog([this](QTreeWidget& list, int kind, RangeEditRecord& record, int row) {
        return RunServerRangeDlg(files_, list, kind, record, row);
      }),
      host_(host),
      files_(host.settings()) {
  setObjectName("143");
  BuildControls();
  for (int kind = kKindNetworkDirect; kind <= kKindServerLocal; ++kind) LoadRanges(kind);
  ApplyLayout();
  UpdateButtons();
  ResortLists();
}

// Gives null for a kind outside the three, including when none is chosen.
QTreeWidget* SearchSettingsDlg::visible_list(int kind) const {
  return kind >= kKindNetworkDirect && kind <= kKindServerLocal ? lists_[kind] : nullptr;
}

// Network ranges have nothing to hide, so that kind has no hidden list and gives null.
QTreeWidget* SearchSettingsDlg::hidden_list(int kind) const {
  return kind == kKindServerDirect || kind == kKindServerLocal ? hidden_[kind] : nullptr;
}

void SearchSettingsDlg::BuildControls() {
  setWindowTitle(TextOf(files_, 100));
  auto* column = new QVBoxLayout(this);
  QLabel* kind_heading = new QLabel(TextOf(files_, 101), this);
  kind_heading->setObjectName("1065");
  column->addWidget(kind_heading);
  // kind_block_ gathers the widgets that Compact() hides together: the heading, the three buttons
  // and the separator line.
  kind_block_.push_back(kind_heading);
  const char* radio_ids[] = {"1062", "1063", "1064"};
  for (int i = 0; i < 3; ++i) {
    radios_[i] = new QRadioButton(TextOf(files_, 102 + i), this);
    radios_[i]->setObjectName(radio_ids[i]);
    radios_[i]->installEventFilter(this);
    column->addWidget(radios_[i]);
    kind_block_.push_back(radios_[i]);
    // Button i stands for kind i + 1. clicked comes from the user or click(), not from setChecked,
    // so ChooseKind can mark a button without running OnKindClicked.
    connect(radios_[i], &QRadioButton::clicked, this, [this, i] { OnKindClicked(i + 1); });
  }
  auto* separator = new QFrame(this);
  separator->setObjectName("1087");
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  column->addWidget(separator);
  kind_block_.push_back(separator);
  QLabel* list_heading = new QLabel(TextOf(files_, 105), this);
  list_heading->setObjectName("1067");
  column->addWidget(list_heading);

  // The five lists lie on top of each other; only the chosen kind's shows.
  auto* stack = new QGridLayout;
  const QString name = TextOf(files_, 125);
  const QString account = TextOf(files_, 129);
  lists_[kKindNetworkDirect] = make_list(this, "1066", {{TextOf(files_, 106), 110}, {TextOf(files_, 107), 110}});
  lists_[kKindServerDirect] = make_list(this, "1071", {{name, 150}, {account, 140}});
  lists_[kKindServerLocal] = make_list(this, "1072", {{name, 150}, {account, 140}});
  // The hidden lists hold the same rows in the same order as the visible ones, plus the password
  // and the name kind in columns 2 and 3. Code that adds, removes or reorders rows must do it in
  // both, since a row is matched by its index alone.
  hidden_[kKindServerDirect] = make_list(this, "1079", {{name, 150}, {account, 140}, {{}, 10}, {{}, 10}});
  hidden_[kKindServerLocal] = make_list(this, "1080", {{name, 150}, {account, 140}, {{}, 10}, {{}, 10}});
  for (int kind = kKindNetworkDirect; kind <= kKindServerLocal; ++kind) {
    QTreeWidget* list = lists_[kind];
    stack->addWidget(list, 0, 0);
    connect(list->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { EditRange(); });
  }
  stack->addWidget(hidden_[kKindServerDirect], 0, 0);
  stack->addWidget(hidden_[kKindServerLocal], 0, 0);
  // Until a kind is chosen the lists' place shows as an empty, greyed box,
  // so that the heading above it heads something.
  no_kind_area_ = new QFrame(this);
  no_kind_area_->setObjectName("NoKindArea");
  no_kind_area_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  no_kind_area_->setEnabled(false);
  no_kind_area_->setMinimumSize(lists_[kKindNetworkDirect]->sizeHint());
  stack->addWidget(no_kind_area_, 0, 0);
  column->addLayout(stack, 1);

  auto button = [this](QHBoxLayout* row, const char* id, int text) {
    auto* b = new QPushButton(TextOf(files_, text), this);
    b->setObjectName(id);
    // Otherwise the focused button would become the default one and take Enter away from OK.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  auto* edit_row = new QHBoxLayout;
  edit_row->addStretch(1);
  QPushButton* add = button(edit_row, "1057", 108);
  edit_ = button(edit_row, "1058", 109);
  delete_ = button(edit_row, "1059", 110);
  column->addLayout(edit_row);
  auto* close_row = new QHBoxLayout;
  close_row->addStretch(1);
  QPushButton* search = button(close_row, "1100", 180);
  QPushButton* ok = button(close_row, "1", 112);
  ok->setDefault(true);
  QPushButton* cancel = button(close_row, "2", 113);
  column->addLayout(close_row);
  connect(add, &QPushButton::clicked, this, [this] { AddRange(); });
  connect(edit_, &QPushButton::clicked, this, [this] { EditRange(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteRange(); });
  connect(search, &QPushButton::clicked, this, [this] { Save(true); });
  connect(ok, &QPushButton::clicked, this, &SearchSettingsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &SearchSettingsDlg::reject);
}

// ---- layout and kind ------------------------------------------------------

// Which kinds are offered follows the installation type and the server
// ability; some layouts store their kind at once.
void SearchSettingsDlg::ApplyLayout() {
  // A missing entry gives -1, which counts as no kind stored.
  const int32_t selected = files_.NorbelInt(devmgr::kRangeKindSection, kSelectedKindKey, -1);
  const int32_t ability = files_.NorbelInt(devmgr::kDovrikSection, "SupportServerAbility", 1);
  const int32_t installation = files_.InstallationType();
  const bool any_kind = selected >= kKindNetworkDirect && selected <= kKindServerLocal;
  // Keeps the stored kind, or takes the network kind if there is none, without writing it; it is
  // written when the dialog is saved.
  const auto choose_unstored = [&] { ChooseKind(any_kind ? selected : kKindNetworkDirect, false); };
  switch (installation) {
    case 1:
      if (ability == 0 || ability == 1) {
        // A stored 1 or 2 is kept; anything else, a missing entry included, becomes the local
        // server kind.
        ChooseKind(selected == 1 || selected == 2 ? selected : kKindServerLocal, true);
      } else if (ability == 2) {
        Compact();
        ChooseKind(kKindServerLocal, true);
      } else if (ability == 3) {
        radios_[0]->setEnabled(false);
        radios_[1]->setEnabled(false);
        ChooseKind(kKindServerLocal, true);
      }
      break;
    case 2:
    case 3:
      // Kinds 2 and 3 of installation share this chain, and the conditions that name an
      // installation split them again. An ability that fits no branch, such as 4, leaves no kind
      // chosen and no list shown.
      if (ability == 0 || (installation == 3 && ability == 3)) {
        choose_unstored();
      } else if (ability == 1) {
        Compact();
        ChooseKind(kKindNetworkDirect, true);
      } else if (installation == 2 && ability == 2) {
        ChooseKind(kKindNetworkDirect, true);
        radios_[2]->setEnabled(false);
        DropServerDirect();
      } else if (installation == 2 && ability == 3) {
        radios_[2]->setEnabled(false);
        // The third button is greyed here, so a stored local server kind falls back to the network
        // kind.
        ChooseKind(selected == kKindServerDirect ? kKindServerDirect : kKindNetworkDirect, true);
      } else if (installation == 3 && ability == 2) {
        // The server-direct button is about to be hidden, so a stored server-direct kind also
        // falls back to the network kind.
        ChooseKind(selected == kKindServerLocal ? kKindServerLocal : kKindNetworkDirect, true);
        DropServerDirect();
      }
      break;
    default:
      break;  // no kind chosen, no list shown
  }
}

// Sets the kind's button and shows its list; `store` writes it at once.
void SearchSettingsDlg::ChooseKind(int kind, bool store) {
  // The kind must be 1 to 3, as it picks the button at kind - 1; kKindNone may not be passed.
  radios_[kind - 1]->setChecked(true);
  for (int k = kKindNetworkDirect; k <= kKindServerLocal; ++k) lists_[k]->setVisible(k == kind);
  no_kind_area_->setVisible(false);
  kind_ = kind;
  if (store)
    profile::write_string(files_.NorbelCfgPath(), devmgr::kRangeKindSection, kSelectedKindKey,
                          std::to_string(kind));
}

void SearchSettingsDlg::Compact() {
  for (QWidget* widget : kind_block_) widget->setVisible(false);
  adjustSize();
}

void SearchSettingsDlg::DropServerDirect() {
  radios_[1]->setVisible(false);
  adjustSize();
}

void SearchSettingsDlg::OnKindClicked(int kind) {
  // Clicking the kind already chosen must not ask about deleting devices again or reset the
  // sorting.
  if (kind == kind_) return;
  const devmgr::DeviceRegistry registry(files_.DevIniPath());
  if (registry.CountNetworkAndServerDevices() > 0) {
    const form::MessageAnswer answer = form::show_message({.text = files_.GetText(kTextAskDeleteDevices),
                                                           .caption = windowTitle().toStdString(),
                                                           .icon = form::MessageIcon::Question,
                                                           .buttons = form::MessageButtons::YesNoCancel,
                                                           .owner = this});
    // The click has already moved the mark by the time this runs, so Cancel has to move it back.
    // No leaves the devices alone but still changes the kind.
    if (answer == form::MessageAnswer::Cancel) {
      // The current kind's mark comes back; with none chosen the new mark stays.
      if (kind_ != kKindNone) radios_[kind_ - 1]->setChecked(true);
      return;
    }
    if (answer == form::MessageAnswer::Yes) host_.DeleteAllDevices();  // its result changes nothing here
  }
  // Not stored yet: the new kind reaches the settings file in Save(), so cancelling the dialog
  // drops it.
  ChooseKind(kind, false);
  // The new kind's list starts sorted by its first column, ascending.
  sort_column_ = 0;
  previous_sort_column_ = 0;
  ascending_ = {true, true};
  UpdateButtons();
  ResortLists();
}

// Arrow keys on the kind buttons click the next or previous one, round.
bool SearchSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
  const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
  if (!forward && !back) return QDialog::eventFilter(watched, event);
  int set = -1;
  for (int i = 0; i < 3; ++i)
    if (radios_[i]->isChecked()) set = i;
  // Going back is adding 2 modulo 3: from button 0 it gives 2, and forward from 2 gives 0. With no
  // button set, any arrow key goes to the first.
  const int next = set < 0 ? 0 : (set + (forward ? 1 : 2)) % 3;
  radios_[next]->setFocus();
  radios_[next]->click();
  // The key is used up here, so the button's own arrow handling does not move the choice a second
  // time.
  return true;
}

// ---- ranges in Norbel.cfg -------------------------------------------------

int32_t SearchSettingsDlg::RangeMax() const { return files_.NorbelInt(devmgr::kRangeKindSection, "MAX", -1); }

// Reads entries from 0 up to the first empty one, or until "MAX" is reached. Without a "MAX" entry
// the limit is -1 and nothing is loaded.
void SearchSettingsDlg::LoadRanges(int kind) {
  const int32_t most = RangeMax();
  const SecretCodec codec(files_.FaxSettingPath());
  int n = 0;
  for (std::string value; n < most; ++n) {
    // The check also fills value with the entry's text, which the lines below take apart.
    if (devmgr::IsRangeEmpty(files_, range_kind(kind), n, value) != 0) break;
    if (kind == kKindNetworkDirect) {
      const devmgr::SplitText range = devmgr::SplitAtChar(value, ':');
      append_row(lists_[kind], {range.left, range.right});
    } else {
      const devmgr::ServerRange range = devmgr::ParseServerRange(value, codec);
      // Both lists get their row in the same pass, which sets up the matching indexes the other
      // methods rely on.
      append_row(lists_[kind], {range.name, range.account});
      append_row(hidden_[kind], {range.name, range.account, range.password, range.name_kind});
    }
  }
  // Remembered so that SaveRanges knows how many old entries it may have to blank.
  loaded_[kind] = n;
}

// Writes the ranges of all three kinds, not just the chosen one, numbered from 0 in the order the
// lists now have. A sorted list is therefore stored sorted.
void SearchSettingsDlg::SaveRanges() {
  const SecretCodec codec(files_.FaxSettingPath());
  for (int kind = kKindNetworkDirect; kind <= kKindServerLocal; ++kind) {
    // Server ranges come from the hidden list, as the visible one lacks the password and the name
    // kind.
    const std::vector<Row> rows = rows_of(kind == kKindNetworkDirect ? lists_[kind] : hidden_[kind]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      std::string value;
      if (kind == kKindNetworkDirect) {
        value = row[0] + ":" + row[1];
      } else {
        // A password that cannot be sealed is not written in clear.
        devmgr::ServerRange range{row[0], row[1], row[2], row[3]};
        auto sealed = devmgr::FormatServerRange(range, codec);
        if (!sealed) {
          range.password.clear();
          sealed = devmgr::FormatServerRange(range, codec);
        }
        value = sealed.value_or("");
      }
      devmgr::WriteRange(files_, range_kind(kind), static_cast<int>(i), value);
    }
    // Only the entries that were loaded and are gone from the list are
    // blanked; those past a "MAX" that kept them from loading stay.
    std::string value;
    // With 5 entries loaded and 3 rows left, entries 3 and 4 are blanked. Without this a deleted
    // range would come back at the next load.
    for (int i = static_cast<int>(rows.size()); i < loaded_[kind]; ++i)
      if (devmgr::IsRangeEmpty(files_, range_kind(kind), i, value) == 0)
        devmgr::WriteRange(files_, range_kind(kind), i, "");
  }
}

// The settings are written before the frame is told, so whoever handles that message can read the
// new values. The search itself does not start here; ShowSearchSettings reads the flag after the
// dialog has ended.
void SearchSettingsDlg::Save(bool search) {
  SaveRanges();
  profile::write_string(files_.NorbelCfgPath(), devmgr::kRangeKindSection, kSelectedKindKey, std::to_string(kind_));
  host_.PostToFrame(kMessageEnableServerSettings, 0);
  search_requested_ = search;
  done(kSheetOk);
}

void SearchSettingsDlg::accept() { Save(false); }

// Nothing from the lists is written. A kind that ApplyLayout stored on opening stays stored, and
// devices deleted on a change of kind stay deleted.
void SearchSettingsDlg::reject() { done(kSheetCancel); }

// ---- sorting ----------------------------------------------------------------

void SearchSettingsDlg::SortList(int kind, int column, bool ascending) {
  QTreeWidget* list = lists_[kind];
  // Read before the list is rebuilt, which loses the selection.
  const int selected = SelectedRow();
  const std::vector<Row> rows = rows_of(list);
  const std::vector<int> order = sorted_order(rows, column, ascending);
  put_rows(list, rows, order);
  // The hidden list takes the order worked out from the visible one instead of being sorted by
  // itself, so the two still match row by row.
  if (hidden_[kind] != nullptr) put_rows(hidden_[kind], rows_of(hidden_[kind]), order);
  if (kind == kind_ && selected >= 0) {
    // Finds where the selected row went: with the order 2, 0, 1 and old row 0 selected, the new
    // row is 1.
    const auto at = std::find(order.begin(), order.end(), selected) - order.begin();
    list->setCurrentItem(list->topLevelItem(static_cast<int>(at)));
  }
}

// Sorts the lists of all three kinds, though at most one of them shows.
void SearchSettingsDlg::ResortLists() {
  ascending_[0] = true;
  for (int kind = kKindNetworkDirect; kind <= kKindServerLocal; ++kind)
    SortList(kind, sort_column_, sort_column_ == 0 ? true : ascending_[sort_column_]);
}

void SearchSettingsDlg::SortByColumn(int column) {
  if (kind_ == kKindNone) return;
  sort_column_ = column;
  // A second click on the same column turns its direction round; a click on another column uses
  // the direction that column had last. After a change of kind, the first click on column 1 sorts
  // ascending and the next descending, while the first on column 0 already sorts descending.
  if (column == previous_sort_column_ && column <= 1) ascending_[column] = !ascending_[column];
  SortList(kind_, column, column <= 1 ? ascending_[column] : true);
  previous_sort_column_ = sort_column_;
}

// ---- add, edit, delete ------------------------------------------------------

int SearchSettingsDlg::SelectedRow() const {
  if (kind_ == kKindNone) return -1;
  QTreeWidget* list = lists_[kind_];
  const auto selected = list->selectedItems();
  // The lists allow a single selection, so the first selected item is the only one.
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

void SearchSettingsDlg::UpdateButtons() {
  const bool any = SelectedRow() >= 0;
  edit_->setEnabled(any);
  delete_->setEnabled(any);
}

// The subnet of this PC's first IPv4 address, without its network and
// broadcast addresses.
void SearchSettingsDlg::DefaultNetworkRange(std::string& start, std::string& end) const {
  std::string address;
  std::string mask;
  const std::vector<zep::system::InterfaceAddress> table = interfaces();
  if (!table.empty()) {
    address = zep::system::ipv4_text(table.front().address);
    mask = zep::system::ipv4_text(table.front().netmask);
  }
  if (table.empty() || address == "127.0.0.1" || address == "0.0.0.0") {
    std::vector<devmgr::HostAddressRecord> own;
    address = devmgr::GetHostAddresses(&own, 1) > 0 ? own.front().dotted : "0.0.0.0";
    mask = files_.NorbelText(devmgr::kRangeKindSection, "Default_SubnetMask", kDefaultSubnetMask);
  }
  devmgr::AddressRecord first;
  devmgr::AddressRecord last;
  devmgr::MakeSubnetRange(first, last, address, mask);
  start = first.dotted;
  end = last.dotted;
}

void SearchSettingsDlg::AddRange() {
  if (kind_ == kKindNone) return;
  QTreeWidget* list = lists_[kind_];
  // Without a "MAX" entry the limit is -1, so even an empty list counts as full.
  if (list->topLevelItemCount() >= RangeMax()) {
    form::show_message({.text = files_.GetText(kTextListFull),
                        .caption = windowTitle().toStdString(),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok,
                        .owner = this});
    return;
  }
  RangeEditRecord record;
  if (kind_ == kKindNetworkDirect) {
    DefaultNetworkRange(record.first, record.second);
    // OK with an empty first field means that nothing was entered, so no row is added.
    if (ip_range_dialog(*list, record) == kSheetOk && !record.first.empty())
      append_row(list, {record.first, record.second});
  } else {
    record.first = files_.NorbelText(devmgr::kDovrikSection, "Default_ShareDir", "");
    // The new range is offered with this PC's workgroup as its name, or with none if it cannot be
    // found.
    if (devmgr::GetWorkgroupName(record.name, workgroup_source) != 0) record.name.clear();
    record.name_kind = 0;
    const int dialog_kind = kind_ == kKindServerDirect ? kServerRangeDirect : kServerRangeLocal;
    // The hidden list is passed because a server range is compared by password and name kind as
    // well.
    if (server_range_dialog(*hidden_[kind_], dialog_kind, record, SelectedRow()) == kSheetOk &&
        !record.first.empty()) {
      // Both lists get the row at their end, where it stays until the next sort.
      append_row(list, {record.name, record.first});
      append_row(hidden_[kind_], {record.name, record.first, record.second, record.name_kind == 1 ? "1" : "0"});
    }
  }
  UpdateButtons();
}

void SearchSettingsDlg::EditRange() {
  const int index = SelectedRow();
  if (index >= 0) {
    QTreeWidget* list = lists_[kind_];
    RangeEditRecord record;
    // Tells the range dialog that the row exists already, so the duplicate check leaves out the
    // row being edited.
    record.editing = 1;
    if (kind_ == kKindNetworkDirect) {
      const Row row = row_of(list->topLevelItem(index), 2);
      record.first = row[0];
      record.second = row[1];
      if (ip_range_dialog(*list, record) == kSheetOk) {
        // Clearing the range and pressing OK deletes the row.
        if (record.first.empty())
          delete list->takeTopLevelItem(index);
        else
          replace_row(list, index, {record.first, record.second});
      }
    } else {
      QTreeWidget* hidden = hidden_[kind_];
      // Read from the hidden list, the only place where the password and the name kind are kept.
      const Row row = row_of(hidden->topLevelItem(index), 4);
      record.name = row[0];
      record.first = row[1];
      record.second = row[2];
      // 1 means the name is a PC, 0 a workgroup; any text other than "1" counts as a workgroup.
      record.name_kind = row[3] == "1" ? 1 : 0;
      const int dialog_kind = kind_ == kKindServerDirect ? kServerRangeDirect : kServerRangeLocal;
      if (server_range_dialog(*hidden, dialog_kind, record, index) == kSheetOk) {
        if (record.first.empty()) {
          // The row goes from both lists; taking it from one alone would pair every later row with
          // the wrong password.
          delete list->takeTopLevelItem(index);
          delete hidden->takeTopLevelItem(index);
        } else {
          replace_row(hidden, index, {record.name, record.first, record.second, record.name_kind == 1 ? "1" : "0"});
          replace_row(list, index, {record.name, record.first});
        }
      }
    }
  }
  UpdateButtons();
}

// Changes only the lists; the stored entry is blanked by SaveRanges if the dialog is saved.
void SearchSettingsDlg::DeleteRange() {
  const int index = SelectedRow();
  if (index >= 0) {
    delete lists_[kind_]->takeTopLevelItem(index);
    if (hidden_[kind_] != nullptr) delete hidden_[kind_]->takeTopLevelItem(index);
  }
  UpdateButtons();
}

void ShowSearchSettings(DeviceListHost& host) {
  bool search = false;
  {
    SearchSettingsDlg dialog(host);
    dialog.exec();
    // Read while the dialog still exists, as the block's end destroys it.
    search = dialog.search_requested();
  }
  // The search starts once the dialog has closed.
  if (search) host.SearchDevices();
}

}  // namespace zep::dovrik
