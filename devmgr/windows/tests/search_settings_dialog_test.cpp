// The search settings dialog on real widgets over a real Norbel.cfg: the
// layouts per installation as a table (with "SelectedKind" stored at
// opening), loading and saving the ranges (only loaded entries blanked,
// passwords sealed), the byte-wise sorting, the kind change and its
// question, the add, edit and delete commands through answered range
// dialogs, the arrow keys, and the search button through the host.
#include "sheet_test_host.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include "zep/secret_codec.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/range_dialog_calls.h"
#include "zep/dovrik/search_settings_dialog.h"
#include "zep/profile.h"

namespace {

using zep::dovrik::RangeEditRecord;
using zep::dovrik::SearchSettingsDlg;
using zep::dovrik::testing::Find;
using zep::dovrik::testing::RecordingHost;
using Answer = zep::form::MessageAnswer;

// Writes a Norbel.cfg, builds the dialog over it, works its buttons by object name and reads the
// file, the lists and the recorded host calls back. The file has to be written first, because the
// constructor loads the ranges and may already store "SelectedKind". Each kind of range has a
// visible list and a server kind also a hidden one, with the password and name kind, whose rows
// must stay in step. The range dialogs, network interfaces and workgroup source are replaced
// through members of the dialog, so those tests need neither a user nor a particular machine.
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_test"));

using Rows = std::vector<std::vector<std::string>>;

// Takes the rows in their present order with all their columns, so a comparison also checks the
// sorting and the number of columns.
Rows rows(const QTreeWidget* list) {
  Rows all;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < list->columnCount(); ++c) row.push_back(list->topLevelItem(i)->text(c).toStdString());
    all.push_back(row);
  }
  return all;
}

class SearchSettings : public ::testing::Test {
 protected:
  SearchSettings() {
    root_.root().write("bin/Dovrik.ini", "[NORBEL]\nname149=Delete the devices?\nname150=The list is full\n");
    // A device of type 0 doesn't raise the question about deleting devices, so tests that change
    // the kind get no box unless they write another device file.
    root_.write_dev_ini("[Device01]\nType=0\nDisplayName=Local\n");
  }
  // Norbel.cfg: installation type, [Dovrik] and [RangeKind] lines, and
  // further sections.
  void norbel(int installation, const std::string& dovrik, const std::string& range_kind,
              const std::string& more = "") {
    // Each part must be empty or end in a newline, because the next section header is appended
    // directly behind it.
    root_.root().write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" +
                                                  (root_.path() / "faxdata").string() +
                                                  "\nQUORREL Installation Type=" + std::to_string(installation) +
                                                  "\n[Dovrik]\n" + dovrik + "[RangeKind]\n" + range_kind + more);
  }
  // The optional keeps a missing key apart from a key with an empty value, which matters for
  // blanked range entries.
  std::optional<std::string> value(const char* section, const char* key) {
    return zep::profile::find_string(root_.path() / "settings/Norbel.cfg", section, key);
  }
  static void select(QTreeWidget* list, int row) { list->setCurrentItem(list->topLevelItem(row)); }

  // Must come before host_, which is built from root_.files().
  zep::testing::DevmgrRoot root_;
  RecordingHost host_{root_.files()};
};

TEST_F(SearchSettings, LayoutFollowsTheInstallation) {
  norbel(2, "SupportServerAbility=0\n", "");
  // The height with all three kind buttons shown, as the measure for the layouts that hide some.
  const int full_height = SearchSettingsDlg(host_).sizeHint().height();
  // A stored kind that the layout doesn't offer is replaced and the new one stored: for 3/"2"/"2",
  // server direct is hidden, so kind 1 opens and "1" is written. A missing kind opens as 1, but is
  // stored only in the compact 3/"1" case. An unknown installation or ability, such as 0/"1" or
  // 2/"5", gives kind 0 and leaves the stored value alone.
  const struct {
    int installation;
    const char* ability;  // "" missing (reads 1)
    const char* selected;  // "" missing
    int kind;
    const char* stored;    // "SelectedKind" after opening; "" missing
    bool compact;
    bool server_direct_shown;
    std::vector<const char*> disabled;
  } cases[] = {
      {1, "0", "2", 2, "2", false, true, {}},
      {1, "", "7", 3, "3", false, true, {}},
      {1, "2", "1", 3, "3", true, true, {}},
      {1, "3", "1", 3, "3", false, true, {"1062", "1063"}},
      {2, "0", "3", 3, "3", false, true, {}},
      {2, "0", "", 1, "", false, true, {}},
      {2, "1", "3", 1, "1", true, true, {}},
      {2, "2", "3", 1, "1", false, false, {"1064"}},
      {2, "3", "2", 2, "2", false, true, {"1064"}},
      {2, "3", "3", 1, "1", false, true, {"1064"}},
      {3, "3", "", 1, "", false, true, {}},
      {3, "1", "", 1, "1", true, true, {}},
      {3, "2", "3", 3, "3", false, false, {}},
      {3, "2", "2", 1, "1", false, false, {}},
      {0, "1", "1", 0, "1", false, true, {}},
      {2, "5", "1", 0, "1", false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.installation) + "/" + c.ability + "/" + c.selected);
    // An empty string in the table leaves the whole line out of the file, which isn't the same as
    // a key without a value.
    norbel(c.installation, *c.ability ? std::string("SupportServerAbility=") + c.ability + "\n" : "",
           *c.selected ? std::string("SelectedKind=") + c.selected + "\n" : "");
    SearchSettingsDlg dialog(host_);
    EXPECT_EQ(dialog.kind(), c.kind);
    EXPECT_EQ(value("RangeKind", "SelectedKind").value_or(""), c.stored);
    // The dialog is never shown, so isVisible() would be false throughout; isVisibleTo() tells
    // what would appear if it were. With kind 0 none of the three lists does.
    for (int kind = 1; kind <= 3; ++kind) EXPECT_EQ(dialog.visible_list(kind)->isVisibleTo(&dialog), kind == c.kind);
    EXPECT_FALSE(Find<QTreeWidget>(dialog, "1079")->isVisibleTo(&dialog));
    EXPECT_EQ(Find<QRadioButton>(dialog, "1062")->isVisibleTo(&dialog), !c.compact);
    EXPECT_EQ(Find<QRadioButton>(dialog, "1063")->isVisibleTo(&dialog), !c.compact && c.server_direct_shown);
    if (c.compact || !c.server_direct_shown) {
      EXPECT_LT(dialog.sizeHint().height(), full_height);
    }
    for (const char* id : {"1062", "1063", "1064"}) {
      // Compared as strings, since comparing the character pointers would compare addresses.
      const bool off = std::find_if(c.disabled.begin(), c.disabled.end(),
                                    [&](const char* d) { return std::string(d) == id; }) != c.disabled.end();
      EXPECT_EQ(Find<QRadioButton>(dialog, id)->isEnabled(), !off) << id;
    }
    if (c.kind != 0) {
      EXPECT_TRUE(dialog.findChild<QRadioButton*>(c.kind == 1 ? "1062" : c.kind == 2 ? "1063" : "1064")->isChecked());
    }
    EXPECT_FALSE(Find<QPushButton>(dialog, "1058")->isEnabled());
    // Cancel must not undo the kind stored by the constructor; the check below reads the file
    // again.
    Find<QPushButton>(dialog, "2")->click();
    EXPECT_EQ(value("RangeKind", "SelectedKind").value_or(""), c.stored) << "Cancel keeps what opening stored";
  }
}

TEST_F(SearchSettings, OkBlanksOnlyTheEntriesItLoaded) {
  // `delete_row` is the row removed before OK. "<missing>" in `after` means that the key must not
  // exist, while "" means that it exists and is empty.
  const struct {
    const char* what;
    const char* max;  // "" missing
    const char* entries;
    int delete_row;  // -1 none
    std::vector<std::pair<const char*, const char*>> after;  // key -> value ("<missing>")
  } cases[] = {
      {"a gap ends the loading", "32", "range0=10.0.0.1:10.0.0.9\nrange1=\nrange2=10.0.2.1:10.0.2.9\n", -1,
       {{"range0", "10.0.0.1:10.0.0.9"}, {"range1", ""}, {"range2", "10.0.2.1:10.0.2.9"}}},
      {"a removed row is blanked", "32",
       "range0=10.0.0.1:10.0.0.9\nrange1=10.0.1.1:10.0.1.9\nrange2=10.0.2.1:10.0.2.9\n", 1,
       {{"range0", "10.0.0.1:10.0.0.9"}, {"range1", "10.0.2.1:10.0.2.9"}, {"range2", ""},
        {"range3", "<missing>"}}},
      {"entries past MAX stay", "2",
       "range0=10.0.0.1:10.0.0.9\nrange1=10.0.1.1:10.0.1.9\nrange2=10.0.2.1:10.0.2.9\nrange3=10.0.3.1:10.0.3.9\n", 0,
       {{"range0", "10.0.1.1:10.0.1.9"}, {"range1", ""}, {"range2", "10.0.2.1:10.0.2.9"},
        {"range3", "10.0.3.1:10.0.3.9"}}},
      {"nothing loaded without MAX: nothing blanked", "",
       "range0=10.0.0.1:10.0.0.9\nrange1=10.0.1.1:10.0.1.9\n", -1,
       {{"range0", "10.0.0.1:10.0.0.9"}, {"range1", "10.0.1.1:10.0.1.9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the MAX line nothing is loaded, so OK has nothing to blank and the entries survive.
    norbel(2, "SupportServerAbility=0\n", std::string(*c.max ? std::string("MAX=") + c.max + "\n" : "") +
                                              "SelectedKind=1\n",
           std::string("[NetworkDirectlyConnected]\n") + c.entries);
    SearchSettingsDlg dialog(host_);
    if (c.delete_row >= 0) {
      select(dialog.visible_list(1), c.delete_row);
      Find<QPushButton>(dialog, "1059")->click();
    }
    Find<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(dialog.result(), zep::dovrik::kSheetOk);
    for (const auto& [key, expected] : c.after)
      EXPECT_EQ(value("NetworkDirectlyConnected", key).value_or("<missing>"), expected) << key;
  }
}

TEST_F(SearchSettings, ServerRangesKeepTheirPasswordsHiddenAndSealed) {
  // An entry reads name:account:password:name kind. The passwords are in clear text here, to show
  // that such entries load and are sealed by the next OK.
  norbel(2, "SupportServerAbility=0\n", "MAX=32\nSelectedKind=2\n",
         "[ServerDirectlyConnected]\nrange0=OFFICE:FaxShare:CLEARPASS:0\nrange1=PC7:Other:PW:1\n");
  SearchSettingsDlg dialog(host_);
  EXPECT_EQ(rows(dialog.visible_list(2)), (Rows{{"OFFICE", "FaxShare"}, {"PC7", "Other"}}));
  // The hidden list is the one that carries the password and the kind; the visible one stops after
  // name and account.
  EXPECT_EQ(rows(dialog.hidden_list(2)), (Rows{{"OFFICE", "FaxShare", "CLEARPASS", "0"}, {"PC7", "Other", "PW", "1"}}));
  Find<QPushButton>(dialog, "1")->click();
  const std::string stored = value("ServerDirectlyConnected", "range0").value_or("");
  EXPECT_EQ(stored.find("CLEARPASS"), std::string::npos);
  // Name and account stay readable in the file, and the password field alone is replaced by its
  // sealed form.
  EXPECT_EQ(stored.rfind("OFFICE:FaxShare:zep1!", 0), 0u) << stored;
  // "OFFICE:FaxShare:" is 16 characters long (6 + 1 + 8 + 1), so the sealed field starts at 16.
  // Its length is the position of the last colon less 16, which cuts off the ":0" of the name
  // kind.
  const std::string field = stored.substr(std::string("OFFICE:FaxShare:").size(), stored.rfind(':') - 16);
  EXPECT_EQ(zep::SecretCodec(root_.files().FaxSettingPath()).Reveal(field), "CLEARPASS");
  EXPECT_EQ(value("RangeKind", "SelectedKind"), "2");
  EXPECT_EQ(host_.calls, std::vector<std::string>{"PostToFrame 1036 0"});
}

TEST_F(SearchSettings, ListsSortByteWiseAndTheHiddenListFollows) {
  // Each server range has its own password, so the last check can tell whether whole rows moved or
  // just the names.
  norbel(2, "SupportServerAbility=0\n", "MAX=32\nSelectedKind=2\n",
         "[NetworkDirectlyConnected]\nrange0=10.0.0.9:10.0.0.20\nrange1=10.0.0.10:10.0.0.30\n"
         "[ServerDirectlyConnected]\nrange0=b:x:P1:0\nrange1=a:z:P2:0\nrange2=C:y:P3:1\n");
  SearchSettingsDlg dialog(host_);
  EXPECT_EQ(rows(dialog.visible_list(1))[0][0], "10.0.0.10") << "texts, not numbers";
  QTreeWidget* names = dialog.visible_list(2);
  // Upper-case letters have lower byte values than lower-case ones, so C comes before a.
  EXPECT_EQ(rows(names), (Rows{{"C", "y"}, {"a", "z"}, {"b", "x"}})) << "ascending at opening, case counts";
  // Emits the header's signal directly, which does the same as a click without needing a shown
  // window.
  names->header()->sectionClicked(0);
  EXPECT_EQ(rows(names), (Rows{{"b", "x"}, {"a", "z"}, {"C", "y"}})) << "the first click on column 0 reverses";
  // A column that wasn't the sorted one starts ascending; the next click on it reverses the order.
  names->header()->sectionClicked(1);
  EXPECT_EQ(rows(names), (Rows{{"b", "x"}, {"C", "y"}, {"a", "z"}}));
  names->header()->sectionClicked(1);
  EXPECT_EQ(rows(names), (Rows{{"a", "z"}, {"C", "y"}, {"b", "x"}}));
  // Edit and delete work on a row of both lists, so the hidden rows have to follow each sort with
  // their passwords and kinds.
  EXPECT_EQ(rows(dialog.hidden_list(2)), (Rows{{"a", "z", "P2", "0"}, {"C", "y", "P3", "1"}, {"b", "x", "P1", "0"}}));
}

TEST_F(SearchSettings, KindChangeAsksWhileDevicesAreRegistered) {
  // Types 1 and 3 raise the question and type 0 doesn't. Cancel keeps the old kind, No changes it
  // and keeps the devices, and Yes changes it and has the host delete them.
  const struct {
    const char* what;
    const char* dev_ini;
    Answer answer;
    int kind_after;
    std::vector<std::string> calls;
    std::vector<std::string> texts;
  } cases[] = {
      {"no network or server device", "[Device01]\nType=0\n", Answer::Yes, 2, {}, {}},
      {"cancelled", "[Device01]\nType=1\n", Answer::Cancel, 1, {}, {"Delete the devices?"}},
      {"kept", "[Device01]\nType=3\n", Answer::No, 2, {}, {"Delete the devices?"}},
      {"deleted", "[Device01]\nType=1\n", Answer::Yes, 2, {"DeleteAllDevices"}, {"Delete the devices?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    norbel(2, "SupportServerAbility=0\n", "MAX=32\nSelectedKind=1\n",
           "[NetworkDirectlyConnected]\nrange0=10.0.0.1:10.0.0.9\n");
    root_.write_dev_ini(c.dev_ini);
    root_.dialogs().answer = c.answer;
    // The recorders live in the fixture and collect over all cases, so they are emptied before
    // each.
    root_.dialogs().texts.clear();
    host_.calls.clear();
    SearchSettingsDlg dialog(host_);
    Find<QRadioButton>(dialog, "1063")->click();
    EXPECT_EQ(dialog.kind(), c.kind_after);
    // The click has already checked the new button, so after Cancel the dialog has to check the
    // old one again.
    EXPECT_EQ(Find<QRadioButton>(dialog, c.kind_after == 1 ? "1062" : "1063")->isChecked(), true);
    EXPECT_EQ(dialog.visible_list(1)->isVisibleTo(&dialog), c.kind_after == 1);
    // Switching the kind hides the list but drops none of its ranges.
    EXPECT_EQ(dialog.visible_list(1)->topLevelItemCount(), 1);
    EXPECT_EQ(host_.calls, c.calls);
    EXPECT_EQ(root_.dialogs().texts, c.texts);
    EXPECT_EQ(value("RangeKind", "SelectedKind"), "1") << "a new kind is stored only by OK";
  }
}

TEST_F(SearchSettings, ArrowKeysClickTheNextKindRound) {
  // The kinds form a ring of 1, 2 and 3: Down and Right go forward, Up and Left go back, so Down
  // from 3 gives 1 and Up from 1 gives 3.
  const struct {
    const char* selected;
    int key;
    int kind;
  } cases[] = {{"1", Qt::Key_Down, 2}, {"1", Qt::Key_Right, 2}, {"3", Qt::Key_Down, 1}, {"1", Qt::Key_Up, 3},
               {"2", Qt::Key_Left, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selected) + " " + std::to_string(c.key));
    norbel(2, "SupportServerAbility=0\n", std::string("SelectedKind=") + c.selected + "\n");
    SearchSettingsDlg dialog(host_);
    dialog.show();
    // The key goes to the button of the stored kind, which is the one checked at opening.
    QRadioButton* from = Find<QRadioButton>(dialog, c.selected[0] == '1' ? "1062" : c.selected[0] == '2' ? "1063" : "1064");
    from->setFocus();
    QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
    QApplication::sendEvent(from, &key);
    EXPECT_EQ(dialog.kind(), c.kind);
  }
}

TEST_F(SearchSettings, AddOffersTheDefaultsAndHonoursMax) {
  // MAX=2 with one range loaded leaves room for exactly one more.
  norbel(2, "SupportServerAbility=0\nDefault_ShareDir=FaxShare\n", "MAX=2\nSelectedKind=1\n",
         "[NetworkDirectlyConnected]\nrange0=10.0.0.1:10.0.0.9\n");
  SearchSettingsDlg dialog(host_);
  dialog.interfaces = [] {
    zep::system::InterfaceAddress eth;
    eth.address = *zep::system::parse_ipv4("192.168.1.37");
    eth.netmask = *zep::system::parse_ipv4("255.255.255.0");
    return std::vector<zep::system::InterfaceAddress>{eth};
  };
  std::vector<std::string> offered;
  // Stands in for the modal dialog: it notes what was offered, fills the record as a user would
  // and returns OK.
  dialog.ip_range_dialog = [&](QTreeWidget& list, RangeEditRecord& record) {
    EXPECT_EQ(&list, dialog.visible_list(1));
    offered = {record.first, record.second};
    record.first = "192.168.1.10";
    record.second = "192.168.1.20";
    return zep::dovrik::kSheetOk;
  };
  Find<QPushButton>(dialog, "1057")->click();
  EXPECT_EQ(offered, (std::vector<std::string>{"192.168.1.1", "192.168.1.254"}));
  EXPECT_EQ(rows(dialog.visible_list(1)).back(), (std::vector<std::string>{"192.168.1.10", "192.168.1.20"}));
  // Emptied so that the next check can tell whether the range dialog was called at all.
  offered.clear();
  Find<QPushButton>(dialog, "1057")->click();
  EXPECT_TRUE(offered.empty()) << "no range dialog on a full list";
  EXPECT_EQ(root_.dialogs().texts, std::vector<std::string>{"The list is full"});

  // Server-local: the account and workgroup are offered, dialog kind 2.
  Find<QRadioButton>(dialog, "1064")->click();
  // No such program exists, so no workgroup can be read and the name offered is "WORKGROUP".
  dialog.workgroup_source.program = (root_.path() / "no-testparm").string();
  dialog.server_range_dialog = [&](QTreeWidget& list, int dialog_kind, RangeEditRecord& record, int selected) {
    // The server dialog is given the hidden list, as its duplicate check needs the password and
    // name kind. -1 says that no row is being edited.
    EXPECT_EQ(&list, dialog.hidden_list(3));
    EXPECT_EQ(dialog_kind, zep::dovrik::kServerRangeLocal);
    EXPECT_EQ(selected, -1);
    offered = {record.first, record.name, std::to_string(record.name_kind)};
    // The account is left as offered, so the FaxShare in the new row comes from Default_ShareDir.
    // The full list of kind 1 doesn't stop this one, since the limit holds for each list by
    // itself.
    record.name = "PC9";
    record.name_kind = 1;
    record.second = "PW";
    return zep::dovrik::kSheetOk;
  };
  Find<QPushButton>(dialog, "1057")->click();
  EXPECT_EQ(offered, (std::vector<std::string>{"FaxShare", "WORKGROUP", "0"}));
  EXPECT_EQ(rows(dialog.visible_list(3)), (Rows{{"PC9", "FaxShare"}}));
  EXPECT_EQ(rows(dialog.hidden_list(3)), (Rows{{"PC9", "FaxShare", "PW", "1"}}));
}

TEST_F(SearchSettings, EditReplacesOrRemovesTheRowInBothLists) {
  norbel(2, "SupportServerAbility=0\n", "MAX=32\nSelectedKind=2\n",
         "[ServerDirectlyConnected]\nrange0=A:acct:P:7\nrange1=B:acct:P:1\n");
  SearchSettingsDlg dialog(host_);
  RangeEditRecord seen;
  std::string new_account = "changed";
  dialog.server_range_dialog = [&](QTreeWidget&, int, RangeEditRecord& record, int selected) {
    seen = record;
    EXPECT_EQ(selected, 0);
    record.first = new_account;
    return zep::dovrik::kSheetOk;
  };
  select(dialog.visible_list(2), 0);
  EXPECT_TRUE(Find<QPushButton>(dialog, "1058")->isEnabled());
  Find<QPushButton>(dialog, "1058")->click();
  // One-based, so 1 stands for row 0; 0 would mean a new range.
  EXPECT_EQ(seen.editing, 1);
  EXPECT_EQ(seen.name_kind, 0) << "a name kind other than 1 is a workgroup";
  EXPECT_EQ(rows(dialog.hidden_list(2))[0], (std::vector<std::string>{"A", "changed", "P", "0"}));
  // OK with an empty account removes the edited row from both lists, so B moves up to row 0 in
  // each.
  new_account.clear();
  // Selects the row again, because Edit works on the current row and the first edit has replaced
  // it.
  select(dialog.visible_list(2), 0);
  Find<QPushButton>(dialog, "1058")->click();
  EXPECT_EQ(rows(dialog.visible_list(2)), (Rows{{"B", "acct"}}));
  EXPECT_EQ(rows(dialog.hidden_list(2)), (Rows{{"B", "acct", "P", "1"}}));
}

TEST_F(SearchSettings, CancelWritesNothing) {
  norbel(2, "SupportServerAbility=0\n", "MAX=32\nSelectedKind=1\n",
         "[NetworkDirectlyConnected]\nrange0=10.0.0.1:10.0.0.9\n");
  // Read before the dialog is built, so a write by the constructor would show up in the comparison
  // too.
  const std::string before = root_.read("settings/Norbel.cfg");
  SearchSettingsDlg dialog(host_);
  select(dialog.visible_list(1), 0);
  // The deleted range and the changed kind both live in the dialog until OK, so Cancel has
  // something to throw away.
  Find<QPushButton>(dialog, "1059")->click();
  Find<QRadioButton>(dialog, "1064")->click();
  Find<QPushButton>(dialog, "2")->click();
  EXPECT_EQ(dialog.result(), zep::dovrik::kSheetCancel);
  EXPECT_EQ(root_.read("settings/Norbel.cfg"), before);
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(SearchSettings, SearchButtonSavesThenSearchesOnceClosed) {
  norbel(2, "SupportServerAbility=0\n", "MAX=32\nSelectedKind=1\n");
  // ShowSearchSettings doesn't return until the dialog closes, so the click is queued beforehand
  // and runs inside the dialog's own event loop.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("1100")->click();
  });
  zep::dovrik::ShowSearchSettings(host_);
  // The order counts: the message sent by saving comes first, so the search starts with the new
  // settings already in the file.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"PostToFrame 1036 0", "SearchDevices"}));
  EXPECT_EQ(value("RangeKind", "SelectedKind"), "1");
}

}  // namespace
