// The person entry dialog on real widgets over a NorbelNet.mdb made by the
// install step's maker: saving a new person (first free id, group row),
// changing one (index folder by reading, device and honorific lists),
// Cancel and OK without a change, the box rules while typing (byte limits,
// number characters), the rules at OK by country, the duplicate question,
// the locked device list, and writes that fail (the dialog stays open and
// nothing, not even the group row, is stored).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>

#include "entry_world.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/frm_personal_data.h"

namespace {

using zep::brennow::FrmPersonalData;
using zep::brennow::g_intCancelFlag;
using zep::brennow::g_intCurrentGroupId;
using zep::brennow::g_lngTourokuId;
using zep::brennow::testing::box;
using zep::brennow::testing::label_text;
using Answer = zep::form::MessageAnswer;

// The call runs during static initialisation, before googletest starts the tests. Googletest owns
// the environment and deletes it, so the pointer must not be deleted here.
const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("brennow_test"));

// Boxes by rule index: Text1(0) name, Text1(1) reading, Text1(2) fax,
// Text2(0) company ... Text2(4) telephone, Text2(5) extension.
constexpr int kName = 0;
constexpr int kReading = 1;
constexpr int kFax = 2;
// Text1 takes the indexes 0 to 3, although its box 3 stays hidden, so Text2(n) is at 4 + n: the
// telephone Text2(4) is 8 and the extension Text2(5) is 9.
constexpr int kCompany = 4;
constexpr int kTelephone = 8;
constexpr int kExtension = 9;

// The tests hand state to the dialog through globals: g_lngTourokuId picks the person (0 for a new
// one) and g_intCurrentGroupId the group to join. Both are set before open(), and after OK or
// Cancel the tests read the globals, the database and the recorded boxes.
class PersonalData : public zep::brennow::testing::EntryWorld {
 protected:
  // A shown dialog for g_lngTourokuId, with change tracking on.
  std::unique_ptr<FrmPersonalData> open() {
    auto dialog = std::make_unique<FrmPersonalData>();
    // show() returns at once, unlike exec(), so a test can call ok() or cancel() itself and then
    // look at result() and isVisible() of the same dialog.
    dialog->show();
    return dialog;
  }
  static QComboBox* combo(FrmPersonalData& d, const char* name) {
    return d.findChild<QComboBox*>(name);
  }
  static int tab(FrmPersonalData& d) { return d.findChild<QTabBar*>("TabStrip1")->currentIndex(); }
  static void set(FrmPersonalData& d, int index, const std::string& text) {
    // setText emits textChanged but sends no key events, so this acts like a paste: the change
    // rule sees the text, the key filter does not.
    d.box(index)->setText(QString::fromStdString(text));
  }
  void write_devices(const std::string& text) { root_.write("faxdata/dev.ini", text); }
  static QStringList items(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
  }
};

TEST_F(PersonalData, ANewPersonTakesTheFirstFreeIdAndEmptyTexts) {
  set_country(44);
  add_person(0, "Me", "0100");
  add_person(1, "A", "1");
  add_person(2, "B", "2");
  add_person(5, "E", "5");
  auto d = open();
  set(*d, kName, "Smith");
  set(*d, kFax, "03-1234-5678");
  d->ok();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  // The ids 0, 1, 2 and 5 are taken, so the gap at 3 is filled instead of going on at 6. The
  // dialog leaves the new id in g_lngTourokuId.
  EXPECT_EQ(g_lngTourokuId, 3);
  EXPECT_EQ(g_intCancelFlag, 0);
  EXPECT_EQ(person_text(3, "name"), "Smith");
  EXPECT_EQ(person_text(3, "gaisenfax"), "03-1234-5678");
  EXPECT_EQ(person_text(3, "faxcheck"), "0");
  // The first entry of the device list is stored as the word Default, not as its label.
  EXPECT_EQ(person_text(3, "DeviceId"), "Default");
  EXPECT_EQ(person_text(3, "countryno"), "44");
  // No reading was typed, so in this country the index folder comes from the name: Smith goes to
  // 107.
  EXPECT_EQ(person_text(3, "foldaid"), "107");
  for (const char* column : {"companyname", "syozoku", "kananame", "keisyou", "yakusyoku",
                             "address", "gaisentel", "naisentel", "naisenfax", "mailaddress"})
    EXPECT_EQ(person_text(3, column), "") << column;
  EXPECT_EQ(count("SELECT count(*) FROM datGroup"), 0);
}

TEST_F(PersonalData, ANewPersonJoinsTheShownGroupAndAChangedOneNever) {
  g_intCurrentGroupId = 203;
  auto fresh = open();
  set(*fresh, kName, "Jones");
  set(*fresh, kFax, "111");
  fresh->ok();
  ASSERT_EQ(g_lngTourokuId, 1);
  EXPECT_EQ(count("SELECT count(*) FROM datGroup WHERE tourokuid = 1 AND foldaid = 203"), 1);

  g_intCurrentGroupId = 0;  // as the change-entry command sets it
  // g_lngTourokuId is still 1 from the save above, so this dialog opens the stored person for
  // changing instead of a new one.
  auto changed = open();
  set(*changed, kFax, "222");
  changed->ok();
  EXPECT_EQ(person_text(1, "gaisenfax"), "222");
  // Still the one row of the first save: changing the person neither added a group row nor removed
  // it.
  EXPECT_EQ(count("SELECT count(*) FROM datGroup"), 1);
}

TEST_F(PersonalData, AChangedReadingMovesThePersonToItsKanaRow) {
  set_country(81);
  add_person(4, "山田", "0311", "ｱｷﾔﾏ", 102);
  g_lngTourokuId = 4;
  auto d = open();
  EXPECT_EQ(d->box(kReading)->text(), "ｱｷﾔﾏ");
  EXPECT_EQ(d->box(kName)->text(), "山田");
  set(*d, kReading, "ｶﾜｲ");
  d->ok();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  // The folder is worked out again at OK from the reading, not from the name: ｱ belongs to 102 and
  // ｶ to 103, while the name 山田 is the same before and after.
  EXPECT_EQ(person_text(4, "foldaid"), "103");
  EXPECT_EQ(person_text(4, "kananame"), "ｶﾜｲ");
  EXPECT_EQ(person_text(4, "countryno"), "81");
}

TEST_F(PersonalData, CancelOkWithoutChangeAndTheCloseBox) {
  add_person(7, "Null check", "77");
  // A NULL faxcheck and an empty DeviceId leave both lists without a selection when the person is
  // loaded. A selection made while loading would count as a change, and OK would then save instead
  // of closing like Cancel.
  execute("UPDATE datBrennow SET faxcheck = NULL, DeviceId = '' WHERE tourokuid = 7");
  write_devices("[Configuration]\nRegisteredDevices=1\nDevice=2\n"
                "[Device01]\nType=1\nDisplayName=Net fax\n");
  {
    auto d = open();
    set(*d, kName, "Typed");
    d->cancel();
    EXPECT_EQ(g_intCancelFlag, -1);
    // Only the person added above is there: the typed name was dropped.
    EXPECT_EQ(count("SELECT count(*) FROM datBrennow"), 1);
  }
  {
    // No list got a selection while loading: OK closes like Cancel.
    g_intCancelFlag = 0;
    g_lngTourokuId = 7;
    auto d = open();
    EXPECT_EQ(combo(*d, "Combo2")->currentIndex(), -1);
    EXPECT_EQ(combo(*d, "Combo3")->currentIndex(), -1);
    d->ok();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(g_intCancelFlag, -1);
  }
  {
    // A new person's list selections are changes: OK saves at once (and
    // here refuses the missing name).
    g_intCancelFlag = 0;
    g_lngTourokuId = 0;
    auto d = open();
    d->ok();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(answers_.boxes.back(), box(118, 119));
    d->close();
    EXPECT_EQ(g_intCancelFlag, 0);  // the close box sets nothing
  }
}

TEST_F(PersonalData, TextBoxesRefuseInputBeyondTheirByteLimit) {
  auto d = open();
  QLineEdit* name = d->box(kName);
  set(*d, kName, std::string(31, 'a'));
  focus(name);
  name->end(false);
  type(name, "b");
  // The name holds 32 bytes: b is the 32nd and goes in, c would be the 33rd.
  EXPECT_EQ(name->text().size(), 32);
  type(name, "c");  // the key filter drops it
  EXPECT_EQ(name->text(), QString(31, 'a') + "b");

  // At 31 bytes a character of three bytes passes the key filter and the
  // change rule puts the text back.
  set(*d, kName, std::string(31, 'a'));
  focus(name);
  name->end(false);
  type(name, "山");
  // 31 bytes and the 3 of this character in UTF-8 make 34, over the limit of 32. The whole
  // character is refused, never a part of its bytes.
  EXPECT_EQ(name->text(), QString(31, 'a'));

  // A selected part is replaced even at the limit.
  set(*d, kName, std::string(32, 'a'));
  focus(name);
  name->setSelection(0, 2);
  type(name, "Z");
  // 32 characters less the 2 selected plus the Z make 31, so the length that counts is the one
  // after the replacement.
  EXPECT_EQ(name->text(), "Z" + QString(30, 'a'));

  // Ctrl+A selects the whole text; Esc is Cancel.
  key(name, Qt::Key_A, QString(QChar(1)), Qt::ControlModifier);
  EXPECT_EQ(name->selectedText(), name->text());

  // A pasted over-long text is the first change after the focus: the box's
  // own text comes back.
  QLineEdit* company = d->box(kCompany);
  // The company box is on the second page, which is brought up before the box gets the focus.
  d->findChild<QTabBar*>("TabStrip1")->setCurrentIndex(1);
  set(*d, kCompany, "Acme");
  // The focus comes after Acme is set, so Acme is the text the box goes back to. The limit here is
  // 64 bytes: 65 are refused below and 64 stay.
  focus(company);
  set(*d, kCompany, std::string(65, 'x'));
  EXPECT_EQ(company->text(), "Acme");
  set(*d, kCompany, std::string(64, 'x'));
  EXPECT_EQ(company->text().size(), 64);
  key(d.get(), Qt::Key_Escape);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(g_intCancelFlag, -1);
}

TEST_F(PersonalData, NumberBoxesPutTheirLastTextBackOnAForbiddenCharacter) {
  auto d = open();
  QLineEdit* fax = d->box(kFax);
  focus(fax);
  type(fax, "03-1");
  EXPECT_EQ(fax->text(), "03-1");
  type(fax, "x");
  EXPECT_EQ(fax->text(), "03-1");
  set(*d, kFax, "");
  // The focus is given again after the box was emptied, so the text to go back to is the empty one
  // and not the earlier 03-1.
  focus(fax);
  set(*d, kFax, "abc");  // pasted letters into the empty box
  EXPECT_EQ(fax->text(), "");
  type(fax, "t");  // lower case is not in the default set
  EXPECT_EQ(fax->text(), "");
}

TEST_F(PersonalData, TheNumberRuleAtOkNamesTheBoxAndItsPage) {
  struct Case {
    int box;
    std::string text;
    bool refused;
    int page;
  };
  // Parentheses, letters outside the number set and the a of 12a are refused, while repeated
  // commas pass. The last column is the page that holds the box: 0 for the fax, 1 for the
  // telephone and the extension.
  const Case cases[] = {
      {kFax, "03(1234)5678", true, 0},   {kFax, "123,,456", false, 0},
      {kTelephone, "03-555-CALL", true, 1}, {kExtension, "12a", true, 1},
      {kTelephone, "03-555-0000", false, 1},
  };
  for (const Case& c : cases) {
    answers_.boxes.clear();
    auto d = open();
    set(*d, kName, "Rule");
    set(*d, kFax, "0311");
    // A loaded text is not checked while typing: set it with tracking off.
    d->box(c.box)->blockSignals(true);
    d->box(c.box)->setText(QString::fromStdString(c.text));
    d->box(c.box)->blockSignals(false);
    d->ok();
    if (c.refused) {
      // Exactly one box: the number rule stops OK, and no duplicate question is asked, because the
      // table is emptied between the cases.
      ASSERT_EQ(answers_.boxes.size(), 1u) << c.text;
      EXPECT_EQ(answers_.boxes[0], box(118, 128)) << c.text;
      // The test never touches the tab, so the page with the refused box is brought up by OK
      // itself.
      EXPECT_EQ(tab(*d), c.page) << c.text;
      EXPECT_TRUE(d->isVisible());
    } else {
      EXPECT_EQ(d->result(), QDialog::Accepted) << c.text;
    }
    // Both resets are needed. A person left over with 0311 would raise the duplicate question in
    // the next case, and a save leaves its new id in g_lngTourokuId, so the next dialog would open
    // a person who has been deleted.
    execute("DELETE FROM datBrennow");
    g_lngTourokuId = 0;
  }
}

TEST_F(PersonalData, ReadingRulesAndIndexFoldersByCountry) {
  struct Case {
    int country;
    std::string name;
    std::string reading;
    int refused_with;  // 0: saved
    int folder;
  };
  // In 81 a reading that begins with ﾝ, with ｰ or with a full-width kana is refused with 122; one
  // that begins well but has a wrong character later, such as the space after ｱｲｳ, with 123. The
  // hyphens in ｺ-ﾋ- are allowed. In 86 the reading is Latin, so 明 after Li gives 123.
  const Case cases[] = {
      {81, "佐藤", "ｺ-ﾋ-", 0, 103},   {81, "学校", "ｶﾞｯｺｳ", 0, 103},
      {81, "x", "ﾝｼﾞ", 122, 0},        {81, "x", "ｰｱ", 122, 0},
      {81, "x", "ｱｲｳ ", 123, 0},       {81, "x", "アイウ", 122, 0},
      {81, "x", "", 0, 112},            {86, "Li", "Li Ming", 0, 105},
      {86, "x", "Li 明", 123, 0},       {86, "x", "", 0, 110},
      {1, "Smith", "", 0, 107},         {1, "yamada", "", 0, 109},
      {1, "3M", "", 0, 110},            {44, "Brown", "ｱ", 0, 102},
  };
  for (const Case& c : cases) {
    set_country(c.country);
    answers_.boxes.clear();
    auto d = open();
    set(*d, kName, c.name);
    set(*d, kFax, "0311");
    set(*d, kReading, c.reading);
    d->ok();
    const std::string what = std::to_string(c.country) + " '" + c.reading + "'";
    if (c.refused_with != 0) {
      ASSERT_FALSE(answers_.boxes.empty()) << what;
      EXPECT_EQ(answers_.boxes.back(), box(118, c.refused_with)) << what;
      EXPECT_EQ(tab(*d), 0) << what;
      EXPECT_EQ(count("SELECT count(*) FROM datBrennow"), 0) << what;
    } else {
      ASSERT_EQ(d->result(), QDialog::Accepted) << what;
      // An empty reading has a fixed folder in 81 (112) and in 86 (110), whatever the name is. In
      // country 1 the name decides: Smith gives 107, yamada 109 in spite of its small letter, and
      // 3M, which begins with a digit, 110.
      EXPECT_EQ(person_text(g_lngTourokuId, "foldaid"), std::to_string(c.folder)) << what;
    }
    // The empty reading is asked about in 81 and 86 only.
    const bool asked = c.reading.empty() && (c.country == 81 || c.country == 86);
    // The question must be the first box. The recorder's default answer goes on with the save,
    // which is why the cases with an empty reading still end in a stored person.
    EXPECT_EQ(!answers_.boxes.empty() && answers_.boxes[0] == "L118|L120\r\nL121", asked) << what;
    execute("DELETE FROM datBrennow");
    g_lngTourokuId = 0;
  }
}

TEST_F(PersonalData, AnEmptyReadingNotConfirmedReturnsToTheReadingBox) {
  set_country(81);
  auto d = open();
  set(*d, kName, "山田");
  set(*d, kFax, "0311");
  // This one answer is for the question about the empty reading. Cancel there ends OK before
  // anything is written.
  answers_.answers = {Answer::Cancel};
  d->ok();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(count("SELECT count(*) FROM datBrennow"), 0);
}

TEST_F(PersonalData, CountryLayoutsHideTheReadingAndTheHonorific) {
  struct Case {
    int country;
    bool reading;
    bool honorific;
  };
  for (const Case& c : {Case{1, false, false}, Case{86, true, false}, Case{81, true, true},
                        Case{44, true, true}}) {
    set_country(c.country);
    auto d = open();
    d->findChild<QTabBar*>("TabStrip1")->setCurrentIndex(1);
    // isHidden() tells whether the widget itself was hidden, not whether it can be seen now, so
    // the reading box of the first page can be checked while the second page is up.
    EXPECT_EQ(!d->box(kReading)->isHidden(), c.reading) << c.country;
    EXPECT_EQ(!d->findChild<QLabel*>("Label1(1)")->isHidden(), c.reading);
    EXPECT_EQ(!combo(*d, "Combo1")->isHidden(), c.honorific) << c.country;
    EXPECT_EQ(!d->findChild<QLabel*>("Label2(7)")->isHidden(), c.honorific);
    // Text1(3) is hidden in each of these countries; it only keeps its place in the box indexes.
    EXPECT_TRUE(d->findChild<QLineEdit*>("Text1(3)")->isHidden());
  }
}

TEST_F(PersonalData, EnterMovesTheFocusAlongEachCountrysBoxes) {
  struct Case {
    int country;
    const char* from;
    const char* to;
  };
  // Enter goes round within one page and passes over what the country hides: from the name,
  // country 1 goes straight to the fax where 81 stops at the reading, and from the extension 86
  // returns to the company where 81 stops at the honorific first.
  const Case cases[] = {
      {1, "Text1(0)", "Text1(2)"}, {81, "Text1(0)", "Text1(1)"}, {81, "Text1(2)", "Combo2"},
      {81, "Combo2", "Combo3"},    {81, "Combo3", "Text1(0)"},   {86, "Text2(5)", "Text2(0)"},
      {81, "Text2(5)", "Combo1"},  {81, "Combo1", "Text2(0)"},   {44, "Text2(2)", "Text2(3)"},
  };
  for (const Case& c : cases) {
    set_country(c.country);
    auto d = open();
    d->activateWindow();
    // focusWidget() answers for the active window only, and an offscreen run has no window manager
    // to activate the dialog, so it is done by hand.
    QApplication::setActiveWindow(d.get());
    const bool second_page = std::string(c.from).starts_with("Text2") ||
                             std::string(c.from) == "Combo1";
    // A widget on a page that is not shown cannot take the focus, so the page of the starting box
    // comes up first.
    d->findChild<QTabBar*>("TabStrip1")->setCurrentIndex(second_page ? 1 : 0);
    auto* from = d->findChild<QWidget*>(c.from);
    from->setFocus();
    key(from, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->findChild<QWidget*>(c.to))
        << c.country << " " << c.from;
  }
}

TEST_F(PersonalData, InputMethodHintsFollowTheBoxAndCountry) {
  set_country(81);
  auto d = open();
  focus(d->box(kName));
  EXPECT_EQ(d->box(kName)->inputMethodHints(), Qt::ImhNone);
  focus(d->box(kFax));
  EXPECT_TRUE(d->box(kFax)->inputMethodHints() & Qt::ImhLatinOnly);
  focus(d->box(kReading));
  EXPECT_EQ(d->box(kReading)->inputMethodHints(), Qt::ImhNoPredictiveText);

  set_country(86);
  auto china = open();
  // A hint is planted first, so that a box the dialog leaves alone can be told from one it sets to
  // no hints.
  china->box(kCompany)->setInputMethodHints(Qt::ImhDigitsOnly);
  focus(china->box(kCompany));  // not set for 86: it keeps its hints
  EXPECT_EQ(china->box(kCompany)->inputMethodHints(), Qt::ImhDigitsOnly);
  focus(china->box(kReading));
  EXPECT_TRUE(china->box(kReading)->inputMethodHints() & Qt::ImhLatinOnly);
}

TEST_F(PersonalData, ADuplicateFaxNumberIsSavedOnlyWhenConfirmed) {
  add_person(1, "First", "0311");
  auto d = open();
  set(*d, kName, "Second");
  set(*d, kFax, "0311");
  answers_.answers = {Answer::Cancel};
  d->ok();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(118, 136)});
  EXPECT_TRUE(d->isVisible());
  // The Cancel answer is used up and nothing was stored; the dialog keeps its texts for the second
  // OK.
  EXPECT_EQ(count("SELECT count(*) FROM datBrennow"), 1);
  d->ok();  // the default answer, OK, saves it anyway
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(person_text(2, "gaisenfax"), "0311");

  // The number compares exactly: a stored 0311t is not 0311T.
  answers_.boxes.clear();
  // Without a WHERE both stored persons get the number, so a comparison that ignored case would
  // surely find one.
  execute("UPDATE datBrennow SET gaisenfax = '0311t'");
  g_lngTourokuId = 0;
  auto other = open();
  set(*other, kName, "Third");
  set(*other, kFax, "0311T");
  other->ok();
  EXPECT_TRUE(answers_.boxes.empty());
  EXPECT_EQ(other->result(), QDialog::Accepted);
}

TEST_F(PersonalData, AnEmptyFaxNumberIsAskedAboutThenRefused) {
  add_person(1, "Blank", "");
  auto d = open();
  set(*d, kName, "Nobody");
  d->ok();
  // The stored empty number equals the typed empty one, so the duplicate question comes first. Its
  // default answer goes on, and only then does the rule for missing entries refuse, with the same
  // box as for a missing name.
  EXPECT_EQ(answers_.boxes, (std::vector<std::string>{box(118, 136), box(118, 119)}));
  EXPECT_TRUE(d->isVisible());
}

TEST_F(PersonalData, AnApostropheIsStoredAsTyped) {
  auto d = open();
  set(*d, kName, "  O'Brien ");
  set(*d, kFax, "0311");
  d->ok();
  // Blanks at both ends are cut off before storing; the apostrophe stays single in the table and
  // is doubled only in the SQL text that the trace shows.
  EXPECT_EQ(person_text(1, "name"), "O'Brien");
  EXPECT_NE(trace_log().find("'O''Brien'"), std::string::npos);
}

TEST_F(PersonalData, TheLockedDeviceListOfAPcWithOneDevice) {
  write_devices("[Configuration]\nRegisteredDevices=2\nDevice=1\n"
                "[Device01]\nType=0\nDisplayName=Fax A\n[Device02]\nType=99\nDisplayName=Free\n");
  auto fresh = open();
  QComboBox* devices = combo(*fresh, "Combo3");
  EXPECT_FALSE(devices->isEnabled());
  // The device of type 99 is not listed. The first entry is the one stored as Default.
  EXPECT_EQ(items(devices), (QStringList{"L46", "Fax A", "Fax A"}));
  EXPECT_EQ(devices->currentIndex(), 0);
  set(*fresh, kName, "New");
  set(*fresh, kFax, "1");
  fresh->ok();
  EXPECT_EQ(person_text(1, "DeviceId"), "Default");

  execute("UPDATE datBrennow SET DeviceId = '' WHERE tourokuid = 1");
  g_lngTourokuId = 1;
  auto changed = open();
  // On the locked list an empty DeviceId selects the device itself, not the first entry. That
  // selection counts as a change, so the OK below saves Device01 although nothing was typed.
  EXPECT_EQ(combo(*changed, "Combo3")->currentText(), "Fax A");
  changed->ok();
  EXPECT_EQ(person_text(1, "DeviceId"), "Device01");
}

TEST_F(PersonalData, AVanishedDeviceIsAskedAboutAndKeptOnOk) {
  write_devices("[Configuration]\nRegisteredDevices=1\nDevice=2\n"
                "[Device01]\nType=1\nDisplayName=Net fax\n");
  add_person(3, "O'Brien", "0311");
  execute("UPDATE datBrennow SET DeviceId = 'Device09', faxcheck = '7' WHERE tourokuid = 3");
  g_lngTourokuId = 3;
  auto d = open();
  EXPECT_EQ(combo(*d, "Combo3")->currentText(), "");
  // The stored 7 is past what the list offers and loads as index 3; the save then writes 3 back,
  // as checked at the end.
  EXPECT_EQ(combo(*d, "Combo2")->currentIndex(), 3);
  answers_.answers = {Answer::Cancel};
  d->ok();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{box(118, 135)});
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->box(kName)->text(), "O'Brien");
  d->ok();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  // The list shows nothing for the vanished device, yet the stored id is written back unchanged
  // once the question is confirmed.
  EXPECT_EQ(person_text(3, "DeviceId"), "Device09");
  EXPECT_EQ(person_text(3, "faxcheck"), "3");
}

TEST_F(PersonalData, AnUnlistedHonorificIsAddedAndKept) {
  set_country(81);
  add_person(2, "山田", "0311", "ﾔﾏﾀﾞ", 109);
  execute("UPDATE datBrennow SET keisyou = 'Herr' WHERE tourokuid = 2");
  g_lngTourokuId = 2;
  auto d = open();
  QComboBox* honorifics = combo(*d, "Combo1");
  // The stored honorific is not among the list's own entries, so it is put at the end, after the
  // empty entry and the four others.
  EXPECT_EQ(items(honorifics), (QStringList{"", "様", "殿", "御中", "先生", "Herr"}));
  EXPECT_EQ(honorifics->currentText(), "Herr");
  set(*d, kFax, "0312");
  d->ok();
  EXPECT_EQ(person_text(2, "keisyou"), "Herr");
}

TEST_F(PersonalData, AFailedInsertKeepsTheDialogOpenAndStoresNoGroupRow) {
  refuse_inserts("datBrennow");
  g_intCurrentGroupId = 202;
  auto d = open();
  set(*d, kName, "Lost");
  set(*d, kFax, "0311");
  d->ok();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"L0|L139"});
  // The id stays 0, so the dialog still stands for a new person and another OK would try an insert
  // again.
  EXPECT_EQ(g_lngTourokuId, 0);
  EXPECT_EQ(count("SELECT count(*) FROM datGroup"), 0);
}

TEST_F(PersonalData, AGroupRowThatCannotBeWrittenTakesThePersonBackToo) {
  refuse_inserts("datGroup");
  g_intCurrentGroupId = 202;
  auto d = open();
  set(*d, kName, "Half");
  set(*d, kFax, "0311");
  d->ok();
  EXPECT_TRUE(d->isVisible());
  // The group row fails after the person was inserted, so both must be in one transaction: rolling
  // it back removes the person as well.
  EXPECT_EQ(count("SELECT count(*) FROM datBrennow"), 0);
}

TEST_F(PersonalData, TheFreeIdIsTakenInsideTheWriteThatStoresThePerson) {
  // Another program is storing person 1 while OK is pressed: the dialog's
  // write waits for it and then takes the next id, never a duplicate.
  auto d = open();
  set(*d, kName, "Second writer");
  set(*d, kFax, "0322");
  // Set only after the insert, when the other connection surely holds the write lock. Without this
  // signal OK could run first and take id 1 itself.
  std::promise<void> holding;
  std::thread other([this, &holding] {
    auto file = database();
    // Like every writer of the suite it waits while the file is busy: the
    // dialog reading at the moment of the commit holds it up, never fails it.
    file.execute("PRAGMA busy_timeout = 10000");
    zep::db::Transaction t(file);
    file.execute("INSERT INTO datBrennow (foldaid, tourokuid, name) VALUES (102, 1, 'First')");
    holding.set_value();
    // The lock is held long enough for OK to run into it. The row is not yet visible to other
    // connections, so an id looked up before the dialog's own write began would be 1 again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    t.commit();
  });
  holding.get_future().wait();
  d->ok();
  // Joined before the checks, because destroying a std::thread that is still joinable ends the
  // program, and the thread uses the fixture.
  other.join();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(g_lngTourokuId, 2);
  EXPECT_EQ(person_text(2, "name"), "Second writer");
  EXPECT_TRUE(answers_.boxes.empty());
}

TEST_F(PersonalData, ChangingAPersonDeletedMeanwhileIsAFailedWrite) {
  add_person(6, "Gone", "0311");
  g_lngTourokuId = 6;
  auto d = open();
  // The row goes away behind the open dialog, so its update matches no row. That must count as a
  // failure, not as a save, and the person must not be inserted anew.
  execute("DELETE FROM datBrennow WHERE tourokuid = 6");
  set(*d, kFax, "0312");
  d->ok();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"L0|L139"});
  EXPECT_EQ(count("SELECT count(*) FROM datBrennow"), 0);
}

TEST_F(PersonalData, ShowPersonalDataRunsTheModalDialog) {
  // Queued before the call below, which blocks until the dialog closes: the timer fires inside the
  // dialog's own event loop, where the dialog is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<FrmPersonalData*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    // Command1(1) is the Cancel button, which is why the flag is -1 afterwards.
    d->findChild<QPushButton*>("Command1(1)")->click();
  });
  zep::brennow::ShowPersonalData(nullptr);
  EXPECT_EQ(g_intCancelFlag, -1);
}

}  // namespace
