// Tests of two pieces that several form programs share: the 32-byte name box
// of the new-folder dialogs, typed into as a person types (keys, paste,
// Ctrl+A, Backspace, a multi-byte character at the limit), and the key
// notice to the send program's window, counted by a listed form window of
// the send program's caption.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include <string>

#include "offscreen_app.h"
#include "temp_root.h"
#include "zep/form/folder_name_box.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/send_panel_notice.h"
#include "zep/registry.h"

namespace {

namespace form = zep::form;

struct BoxWorld {
  QWidget dialog;
  form::FolderNameBox* box = new form::FolderNameBox(&dialog);
  QPushButton* create = new QPushButton("Create", &dialog);
  BoxWorld() {
    box->set_create_button(create);
    dialog.show();
    box->setFocus();
    QApplication::processEvents();
  }
  std::string text() const { return box->text().toStdString(); }
};

TEST(FolderNameBox, CreateFollowsTheTextAndTheLimitHolds) {
  BoxWorld w;
  EXPECT_FALSE(w.create->isEnabled());
  QTest::keyClicks(w.box, "   ");
  EXPECT_FALSE(w.create->isEnabled());
  QTest::keyClicks(w.box, "Orders");
  EXPECT_TRUE(w.create->isEnabled());
  // Typing stops at 32 bytes.
  QTest::keyClicks(w.box, std::string(40, 'x').c_str());
  EXPECT_EQ(w.text(), "   Orders" + std::string(23, 'x'));
  // Backspace always passes. Two bytes short of the limit a three-byte
  // character does not fit: the change cuts it off again.
  QTest::keyClick(w.box, Qt::Key_Backspace);
  QTest::keyClick(w.box, Qt::Key_Backspace);
  EXPECT_EQ(w.text().size(), 30u);
  w.box->insert(QString::fromUtf8("\xE3\x81\x82"));
  EXPECT_EQ(w.text(), "   Orders" + std::string(21, 'x'));
  // A selected part makes room: Ctrl+A then a key replaces the whole text.
  QTest::keyClick(w.box, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(w.box->selectedText().toStdString(), w.text());
  QTest::keyClicks(w.box, "N");
  EXPECT_EQ(w.text(), "N");
  // A paste longer than the limit is cut between characters.
  QApplication::clipboard()->setText(QString::fromUtf8(
      std::string(30, 'y').append("\xE3\x81\x82\xE3\x81\x82").c_str()));
  w.box->selectAll();
  w.box->paste();
  EXPECT_EQ(w.text(), std::string(30, 'y'));
  w.box->clear();
  EXPECT_FALSE(w.create->isEnabled());
}

TEST(FolderNameBox, FocusSelectsTheWholeText) {
  BoxWorld w;
  w.box->setText("Letters");
  w.create->setFocus();
  QApplication::processEvents();
  w.box->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(w.box->selectedText().toStdString(), "Letters");
}

// The send program's window is the form window captioned by Language.ini
// [NorbelLabelName] FormCaption in the Directory Path.
// A program's title with its open document: a separator between them, no
// blanks at either end, no separator without a document.
TEST(ShownTitle, JoinsProgramAndDocument) {
  const struct {
    const char* program;
    const char* document;
    const char* title;
  } cases[] = {
      {"Cover Sheet Editor", "Bergers.kqt", "Cover Sheet Editor - Bergers.kqt"},
      {"Cover Sheet Editor", "", "Cover Sheet Editor"},
      {"Preview ", "  ", "Preview"},
      {" Preview", " Memo.kqt ", "Preview - Memo.kqt"},
      {"", "Memo.kqt", "Memo.kqt"},
  };
  for (const auto& c : cases) EXPECT_EQ(form::shown_title(c.program, c.document), c.title) << c.program;
}

TEST(SendPanelNotice, PostsToTheSendProgramsWindowOnly) {
  zep::testing::TempRoot root;
  form::set_program_folder(root / "bin");
  form::FormWindowHub hub;
  ASSERT_TRUE(hub.valid());
  auto send_panel = form::FormWindow::create("Fax Send");
  auto other = form::FormWindow::create("Address Book");
  int to_panel = 0;
  int to_other = 0;
  QObject::connect(send_panel.get(), &form::FormWindow::keyPosted,
                   [&](uint32_t key, int64_t lparam) {
                     if (key == form::kVirtualKeyF7 && lparam == 1) ++to_panel;
                   });
  QObject::connect(other.get(), &form::FormWindow::keyPosted, [&](uint32_t, int64_t) { ++to_other; });

  // No label file, then an empty caption: nothing is posted.
  EXPECT_FALSE(form::PostKeyToSendPanel(form::kVirtualKeyF7));
  root.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=\n");
  EXPECT_FALSE(form::PostKeyToSendPanel(form::kVirtualKeyF7));
  root.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=Fax Sender\n");
  EXPECT_FALSE(form::PostKeyToSendPanel(form::kVirtualKeyF7));
  root.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=Fax Send\n");
  EXPECT_TRUE(form::PostKeyToSendPanel(form::kVirtualKeyF7));
  EXPECT_TRUE(form::PostKeyToSendPanel(form::kVirtualKeyF7));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (to_panel < 2 && std::chrono::steady_clock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(to_panel, 2);
  EXPECT_EQ(to_other, 0);
  form::set_program_folder({});
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
