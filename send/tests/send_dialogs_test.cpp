// The send program's small dialogs as real widgets, offscreen: the send
// confirmation's pages, the send-option dialog's resolutions and results,
// the add-destination question, the address-book card, the destination edit
// dialog's limits and checks, and the version window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "offscreen_app.h"
#include "tollan_world.h"
#include "zep/db.h"
#include "zep/form/pair_list.h"
#include "zep/tollan/destination.h"
#include "zep/tollan/frm_about.h"
#include "zep/tollan/frm_add_message.h"
#include "zep/tollan/frm_personal.h"
#include "zep/tollan/frm_personal_update.h"
#include "zep/tollan/frm_send_check_message.h"
#include "zep/tollan/frm_sending_fax.h"
#include "zep/tollan/program_state.h"

namespace {

using namespace zep::tollan;
using namespace zep::tollan::testing;

// Fixture for the dialog tests. root_ and boxes_ come from TollanWorld; tests put a dialog's
// inputs into program_state() before constructing it and read the outcome there after a click, so
// the order of those steps matters.
class Dialogs : public TollanWorld {
 protected:
  // Builds entries P1, P2 and so on with numbers 01, 02 and so on; a count of 0 gives an empty
  // list. Each call replaces list_, which ends the life of the model an earlier call returned.
  zep::form::PairListModel& send_list(int count) {
    list_ = std::make_unique<zep::form::PairListModel>(QStringList{"Name", "Fax", "Company"});
    for (int i = 1; i <= count; ++i) {
      Destination d;
      d.name = "P" + std::to_string(i);
      d.number = "0" + std::to_string(i);
      list_->add(to_pair_row(d));
    }
    return *list_;
  }
  // Reads the first column of the rows now in the widget, so the result is the current page and
  // not the whole list.
  static std::vector<std::string> shown_names(const FrmSendCheckMessage& dialog) {
    std::vector<std::string> names;
    for (int i = 0; i < dialog.ListView1()->topLevelItemCount(); ++i)
      names.push_back(dialog.ListView1()->topLevelItem(i)->text(0).toStdString());
    return names;
  }
  // sendEvent delivers the key straight to the widget and returns once it is handled, so a check
  // can follow at once. A line edit inserts the event's text, so typing a character needs the text
  // argument as well as the key.
  static void press(QWidget* widget, int key, const QString& text = {},
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
  }

  std::unique_ptr<zep::form::PairListModel> list_;
};

// ---- Send confirmation ------------------------------------------------------

TEST_F(Dialogs, TheConfirmationPagesFiveAtATimeAndWaitsForTheLastPage) {
  // minimum is minus the index of the last page's first entry: 12 entries in pages of five start
  // their last page at index 10, hence -10. Up to five entries need no paging and give 0. An empty
  // list still has one page, with no names.
  struct Case {
    int count;
    int minimum;
    bool paged;
    std::vector<std::vector<std::string>> pages;  // first page, then each down press
  };
  const Case cases[] = {
      {0, 0, false, {{}}},
      {5, 0, false, {{"P1", "P2", "P3", "P4", "P5"}}},
      {6, -5, true, {{"P1", "P2", "P3", "P4", "P5"}, {"P6"}}},
      {12, -10, true, {{"P1", "P2", "P3", "P4", "P5"}, {"P6", "P7", "P8", "P9", "P10"}, {"P11", "P12"}}},
  };
  for (const Case& c : cases) {
    FrmSendCheckMessage dialog(send_list(c.count), {120, 120, 120});
    EXPECT_TRUE(program_state().g_bSendCancel);
    EXPECT_EQ(dialog.updown_min(), c.minimum) << c.count;
    EXPECT_EQ(dialog.UpDownDown()->isEnabled(), c.paged) << c.count;
    EXPECT_EQ(dialog.Label2()->isVisibleTo(&dialog), c.paged) << c.count;
    // Each turn checks a page and then asks for the next, even after the last, so the check below
    // sees a press with nowhere to go. With 12 names the click shows P6 to P10, the down key P11
    // and P12, and a third press must change nothing. With 0 or 5 names the click lands on a
    // disabled button, which Qt ignores.
    for (std::size_t page = 0; page < c.pages.size(); ++page) {
      EXPECT_EQ(shown_names(dialog), c.pages[page]) << c.count << " page " << page;
      EXPECT_EQ(dialog.Command1()->isEnabled(), page + 1 == c.pages.size()) << c.count << " page " << page;
      // One press of the up-down's lower button, or the down arrow in the list.
      if (page % 2 == 0)
        dialog.UpDownDown()->click();
      else
        press(dialog.ListView1(), Qt::Key_Down);
    }
    // Past the last page nothing moves; back up, OK stays on.
    EXPECT_EQ(shown_names(dialog), c.pages.back());
    press(dialog.ListView1(), Qt::Key_Up);
    EXPECT_TRUE(dialog.Command1()->isEnabled());
  }
}

// Seven names make two pages, so a list that obeyed End would leave index 0.
TEST_F(Dialogs, TheConfirmationListTakesNoOtherKey) {
  FrmSendCheckMessage dialog(send_list(7), {100, 100, 100});
  press(dialog.ListView1(), Qt::Key_End);
  press(dialog.ListView1(), Qt::Key_A, "a");
  EXPECT_EQ(dialog.top_index(), 0);
  EXPECT_EQ(dialog.ListView1()->currentItem(), nullptr);
  dialog.reject();  // the close box
  EXPECT_TRUE(program_state().g_bSendCancel);
  // Three names fit one page, so OK is enabled from the start; click() on a disabled button would
  // do nothing and leave the flag set.
  FrmSendCheckMessage again(send_list(3), {100, 100, 100});
  again.Command1()->click();
  EXPECT_FALSE(program_state().g_bSendCancel);
}

// ---- Send options -----------------------------------------------------------

TEST_F(Dialogs, TheSendOptionsOfferTheDevicesResolutions) {
  // selected is a row of the combo box, not a resolution. With flags 1, 0, 1, 0, 0, 0 only
  // resolutions 0 and 2 are offered, so resolution 2 sits in row 1. The caption numbers skip 2,
  // which is why resolution 2 reads Kaizoudo3.
  struct Case {
    std::vector<int16_t> flags;
    int16_t resolution;
    std::vector<std::string> offered;
    int selected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1}, 3, {"Kaizoudo0", "Kaizoudo1", "Kaizoudo3", "Kaizoudo4", "Kaizoudo5", "Kaizoudo6"}, 3},
      {{1, 0, 1, 0, 0, 0}, 2, {"Kaizoudo0", "Kaizoudo3"}, 1},
      {{1, 0, 1, 0, 0, 0}, 1, {"Kaizoudo0", "Kaizoudo3"}, -1},  // not offered: nothing chosen, OK off
  };
  for (const Case& c : cases) {
    // Every case supplies six flags, so none set by the case before survives. They must be in
    // place before the dialog is constructed.
    std::copy(c.flags.begin(), c.flags.end(), program_state().g_DeviceCapability.Resolution);
    program_state().g_nResolution = c.resolution;
    program_state().g_bSendingFax = 1;
    FrmSendingFax dialog;
    std::vector<std::string> offered;
    for (int i = 0; i < dialog.Combo1()->count(); ++i) offered.push_back(dialog.Combo1()->itemText(i).toStdString());
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(dialog.Combo1()->currentIndex(), c.selected);
    EXPECT_EQ(dialog.Command1(0)->isEnabled(), c.selected >= 0);
    EXPECT_FALSE(dialog.Check1()->isChecked());
    // Unlike the send confirmation, this dialog starts with the flag off, so Cancel and the close
    // box have to set it.
    EXPECT_FALSE(program_state().g_bSendCancel);
  }
}

TEST_F(Dialogs, TheSendOptionsResults) {
  for (int16_t& flag : program_state().g_DeviceCapability.Resolution) flag = 1;
  program_state().g_nResolution = 1;
  program_state().g_nQuality = 0;
  // The default "none" shows that the key was never written, which a stored "0" could not be
  // mistaken for.
  const auto option = [&] { return zep::profile::get_string(root_.norbel(), "Option", "SendingFax", "none"); };
  {
    // Not shown again, but cancelled: nothing changes.
    FrmSendingFax dialog;
    dialog.Check1()->setChecked(true);
    dialog.Command1(1)->click();
    EXPECT_TRUE(program_state().g_bSendCancel);
    EXPECT_EQ(option(), "none");
    EXPECT_EQ(program_state().g_bSendingFax, 1);
  }
  {
    FrmSendingFax dialog;
    dialog.Check1()->setChecked(true);
    // With all the resolutions offered, row and resolution agree, so row 4 must come back as
    // resolution 4. It differs from the starting value 1, which proves the choice was taken from
    // the box.
    dialog.Combo1()->setCurrentIndex(4);
    dialog.Command1(0)->click();
    EXPECT_FALSE(program_state().g_bSendCancel);
    EXPECT_EQ(option(), "0");
    EXPECT_EQ(program_state().g_bSendingFax, 0);
    EXPECT_EQ(program_state().g_SendOption.Resolution, 4);
    EXPECT_EQ(program_state().g_SendOption.Quality, 0);
  }
  {
    // The close box abandons the send, as Cancel does.
    FrmSendingFax dialog;
    // The block above left the flag false, so a true value here comes from closing the window.
    dialog.show();
    dialog.close();
    EXPECT_TRUE(program_state().g_bSendCancel);
  }
}

// ---- Add destination ----------------------------------------------------------

TEST_F(Dialogs, TheAddQuestionOffersAddAllOnlyForSeveral) {
  program_state().g_strAddMessageText = "0312345";
  for (bool several : {true, false}) {
    program_state().g_bAddMultiple = several;
    program_state().g_bAddAll = false;
    FrmAddMessage dialog;
    // isVisible() is true only for a child of a shown window, so the dialog must be shown before
    // its buttons are checked.
    dialog.show();
    EXPECT_EQ(dialog.Command1(1)->isVisible(), several);
    EXPECT_EQ(dialog.findChild<QLabel*>("Label1(1)")->text(), "0312345");
    EXPECT_TRUE(dialog.Command1(2)->isDefault());
    if (!several) {
      // The add button stands where "add all" stands otherwise.
      program_state().g_bAddMultiple = true;
      // The flag is raised only after the first dialog was built, so the two layouts exist side by
      // side and their button positions can be compared.
      FrmAddMessage full;
      full.show();
      QApplication::processEvents();
      EXPECT_EQ(dialog.Command1(0)->x(), full.Command1(1)->x());
    }
    dialog.Command1(several ? 1 : 0)->click();
    EXPECT_FALSE(program_state().g_bDialogCancel);
    EXPECT_EQ(program_state().g_bAddAll, several);
  }
  FrmAddMessage dialog;
  dialog.show();
  // The key goes to the dialog itself, which passes Return to its default button, Command1(2). The
  // loop left g_bDialogCancel false, so true shows that the default answer is to cancel.
  press(&dialog, Qt::Key_Return);
  EXPECT_TRUE(program_state().g_bDialogCancel);
}

// ---- Card and edit ------------------------------------------------------------

TEST_F(Dialogs, TheCardShowsTheEntryItsLinesEndingWithCR) {
  root_.make_database();
  {
    zep::db::Database db = zep::db::Database::open(root_.database());
    // A column left out of an INSERT is Null, which the card treats differently from '' for the
    // mail address: Ann has an empty one, Bob a Null one. An empty or Null company, address or
    // telephone adds no line at all.
    db.execute("INSERT INTO datBrennow (tourokuid, Name, gaisenfax, CompanyName, Address, gaisentel, mailaddress) "
               "VALUES (1, 'Ann', '0311', 'Acme', 'Main St', '0322', '')");
    db.execute("INSERT INTO datBrennow (tourokuid, Name, gaisenfax, CompanyName) VALUES (2, 'Bob', '0333', '')");
    db.execute("INSERT INTO datBrennow (tourokuid, Name, gaisenfax, mailaddress) VALUES (3, 'Cy', '0344', 'cy@x')");
  }
  const std::pair<int32_t, std::string> cases[] = {
      {1, "Ann\r0311\rLabelCaption0\rAcme\rMain St\r0322"},  // empty mail: no last CR
      {2, "Bob\r0333\rLabelCaption0\r"},                     // Null mail: the CR stays
      {3, "Cy\r0344\rLabelCaption0\rcy@x"},
      {9, ""},
  };
  for (const auto& [id, text] : cases) {
    program_state().g_lPersonalId = id;
    FrmPersonal card;
    EXPECT_EQ(card.card_text(), text) << id;
  }
  // An id without a row, such as 9, gives an empty card and no message.
  EXPECT_TRUE(boxes_.boxes.empty());
  // With the database gone the card is empty too, but this time the user is told. The recorded box
  // reads as caption, bar, text.
  fs::remove(root_.database());
  program_state().g_lPersonalId = 1;
  FrmPersonal card;
  EXPECT_EQ(card.card_text(), "");
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption13|Message11\r\nMessage24"});
}

TEST_F(Dialogs, TheEditDialogChecksTheNumberAndKeepsItsOwnPlace) {
  ProgramState& s = program_state();
  s.g_strEditNumber = "0311";
  s.g_strEditName = "Ann";
  s.g_strEditCompany = "Acme";
  s.g_nEditPrefixKind = 2;
  s.g_nEditIndex = 1;
  {
    // g_nEditIndex is 1 and counts from 1, so the first number, 0311, is the entry's own and only
    // 0322 can clash.
    FrmPersonalUpdate dialog({"0311", "0322"});
    EXPECT_TRUE(dialog.Option1(2)->isChecked());
    EXPECT_TRUE(s.g_bDialogCancel);
    // Its own number is no duplicate; the kind changed.
    dialog.Option1(3)->setChecked(true);
    dialog.Command1(0)->click();
    EXPECT_FALSE(s.g_bDialogCancel);
    EXPECT_EQ(s.g_nEditPrefixKind, 3);
  }
  {
    FrmPersonalUpdate dialog({"0311", "0322"});
    dialog.Text1(0)->setText("0322");
    dialog.Command1(0)->click();
    // The first dialog ended with this flag false; it is true again because a new dialog starts as
    // cancelled and a refused OK leaves it so.
    EXPECT_TRUE(s.g_bDialogCancel);
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{
                                "MessageCaption4|Message3\r\n\r\nListColumn0: 0322\r\nListColumn1: Ann\r\nListColumn2: Acme"});
    dialog.Text1(0)->setText("");
    dialog.Command1(0)->click();
    // Boxes add up over the test, so the newest is at the back. An empty number has its own
    // message, apart from the one for duplicates.
    EXPECT_EQ(boxes_.boxes.back(), "MessageCaption1|Message2");
    EXPECT_TRUE(s.g_bDialogCancel);
    dialog.reject();  // Esc, the close box
    EXPECT_TRUE(s.g_bDialogCancel);
    // The refused texts stayed in the edit boxes; the shared number is still the one from the
    // start.
    EXPECT_EQ(s.g_strEditNumber, "0311");
  }
}

TEST_F(Dialogs, TheEditBoxesKeepToTheirBytes) {
  ProgramState& s = program_state();
  s.g_strEditNumber = "03";
  s.g_strEditName = "";
  s.g_strEditCompany = "";
  FrmPersonalUpdate dialog({"03"});
  // Focus needs a shown, active window, and processEvents() lets each focus change arrive before
  // keys or checks that depend on it.
  dialog.show();
  QLineEdit* name = dialog.Text1(1);
  name->setFocus();
  QApplication::processEvents();
  // Sixteen two-byte characters fill the 32 bytes; a seventeenth is refused.
  const QString two_bytes = QString::fromUtf8("é");
  for (int i = 0; i < 17; ++i) press(name, Qt::Key_unknown, two_bytes);
  EXPECT_EQ(name->text(), two_bytes.repeated(16));
  // A change past the limit (a paste) is undone.
  name->setText(name->text() + two_bytes);
  // Seventeen characters would take 34 bytes, so the whole change is rolled back to the last text
  // that fitted, not cut short.
  EXPECT_EQ(name->text(), two_bytes.repeated(16));
  // Backspace always passes.
  press(name, Qt::Key_Backspace);
  EXPECT_EQ(name->text(), two_bytes.repeated(15));
  // A refused character in the number box puts the last accepted text back.
  dialog.Text1(0)->setFocus();
  QApplication::processEvents();
  dialog.Text1(0)->setText("03(");
  EXPECT_EQ(dialog.Text1(0)->text(), "03");
  // Enter moves on, from the company back to the number.
  dialog.Text1(2)->setFocus();
  QApplication::processEvents();
  press(dialog.Text1(2), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), dialog.Text1(0));
}

// Labels are looked up by object name. findChild returns null for an unknown name, so renaming a
// label crashes this test instead of failing an expectation.
TEST_F(Dialogs, TheVersionWindowIsMadeOfLabels) {
  FrmAbout about;
  EXPECT_EQ(about.windowTitle(), "VerCaption");
  EXPECT_EQ(about.findChild<QLabel*>("lblTitle")->text(), kCaption);
  EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "VerLabel0 Version");
  EXPECT_EQ(about.findChild<QLabel*>("Label2")->text(), "VerCopyright1\nVerCopyright2");
  EXPECT_TRUE(about.findChild<QPushButton*>("cmdOK")->isDefault());
}

}  // namespace

// Qt widgets need a QApplication before the first one is built, so the tests run through this
// shared runner and not through gtest's own main.
int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
