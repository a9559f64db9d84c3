// Tests of saving journal rows through the store: a save that fails on the
// second of three rows keeps the first saved and goes no further; a queued
// job in the list refuses the save before anything is written to the folder;
// a folder that cannot be written is refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "journal_fixture.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/journal/frm_main.h"
#include "zep/profile.h"

namespace {

using namespace zep::journal;
using zep::journal::testing::JournalWorld;
using Answer = zep::form::MessageAnswer;

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("journal_test"));

std::string label(const char* key) { return zep::form::GetLabelText(key); }

class JournalSave : public JournalWorld {
 protected:
  // A finished job per row of `jobs` (name, entry time, whether its image
  // lies in the fax data folder), entered once per test program after what
  // `before` enters.
  struct Finished {
    const char* name;
    const char* time;
    bool with_image;
  };
  std::vector<int32_t> finished(const std::string& tag, const std::vector<Finished>& jobs,
                                const std::function<void()>& before = {}) {
    const std::vector<int32_t> ids = journal_once(tag, [&] {
      if (before) before();
      std::vector<int32_t> entered;
      for (const Finished& job : jobs) {
        const int32_t id = enter({.cs_name = job.name, .cs_pages = "3"});
        set(id, "Status", "16");
        set(id, "ErrCode", "0");
        set(id, "EntryTime", std::string("'") + job.time + "'");
        set(id, "JobFile", "'" + image_of(id) + "'");
        entered.push_back(id);
      }
      return entered;
    });
    for (std::size_t i = 0; i < ids.size() && i < jobs.size(); ++i)
      if (jobs[i].with_image) root_.write("faxdata/" + image_of(ids[i]), "II*\0");
    return ids;
  }
  static std::string image_of(int32_t id) {
    char image[32];
    std::snprintf(image, sizeof image, "SND%05d.tif", id);
    return image;
  }
  std::unique_ptr<FrmMain> open_all_selected() {
    auto window = std::make_unique<FrmMain>(session_);
    EXPECT_TRUE(window->load());
    window->SelectAllRows();
    return window;
  }
  int files_in(const std::filesystem::path& folder, const char* extension) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      count += entry.path().extension() == extension;
    return count;
  }
  JournalSession session_;
};

TEST_F(JournalSave, FailureOnTheSecondRowStopsTheSave) {
  finished("", {{"First", "24/01/03 10:00:00", true},
                {"Second", "24/01/02 10:00:00", false},  // its image is missing
                {"Third", "24/01/01 10:00:00", true}});
  const auto folder = root_ / "saved";
  std::filesystem::create_directories(folder);
  dialogs_.folder = folder.string();
  dialogs_.answers = {Answer::No};  // keep the rows in the journal
  auto window = open_all_selected();
  window->LogSave();
  EXPECT_EQ(dialogs_.seen, (std::vector<std::string>{label("Message33"), label("Message36")}));
  EXPECT_EQ(files_in(folder, ".tif"), 1);
  EXPECT_EQ(files_in(folder, ".html"), 0);  // no finishing call
  EXPECT_EQ(zep::form::GetIniString("LogDataSaveOption", "SendLogManualSaveWinFolder",
                                    zep::form::GetSettingFilePath(), ""),
            folder.string());
  EXPECT_FALSE(window->dialog_open());
  EXPECT_EQ(window->model(kSendThisComputer).size(), 3);
}

// The save through the store's own folder dialog (a QFileDialog in
// Smarel.so): it opens at the folder of the last save, and the folder picked
// there receives the rows and becomes the next proposal.
TEST_F(JournalSave, SaveThroughTheStoresFolderDialog) {
  finished("", {{"First", "24/01/02 10:00:00", true}, {"Second", "24/01/01 10:00:00", true}});
  const auto last = root_ / "last";
  const auto picked = root_ / "picked";
  std::filesystem::create_directories(last);
  std::filesystem::create_directories(picked);
  zep::profile::write_string(zep::form::GetSettingFilePath(), "LogDataSaveOption",
                             "SendLogManualSaveWinFolder", last.string());
  dialogs_.store_folder_dialog = true;
  dialogs_.answers = {Answer::No};  // keep the rows in the journal
  std::string opened_at;
  QString caption;
  QString prompt;
  QTimer picker;
  picker.setInterval(20);
  int ticks = 0;
  QObject::connect(&picker, &QTimer::timeout, [&] {
    // Bounded: a dialog not found in 10 s is closed, and the test fails.
    if (++ticks > 500) {
      picker.stop();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog == nullptr || dialog->objectName() != "ZepSelectFolder" || !dialog->isVisible())
        continue;
      picker.stop();
      opened_at = dialog->directory().absolutePath().toStdString();
      caption = dialog->windowTitle();
      prompt = dialog->labelText(QFileDialog::LookIn);
      dialog->setDirectory(QString::fromStdString(picked.string()));
      static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
      return;
    }
  });
  picker.start();
  auto window = open_all_selected();
  window->LogSave();
  picker.stop();
  EXPECT_EQ(opened_at, last.string());
  // The shipped label file gives the dialog its caption and prompt.
  EXPECT_FALSE(label("Log15").empty());
  EXPECT_FALSE(label("Log16").empty());
  EXPECT_EQ(caption.toStdString(), label("Log15"));
  EXPECT_EQ(prompt.toStdString(), label("Log16"));
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{label("Message33")});
  EXPECT_EQ(files_in(picked, ".tif"), 2);
  EXPECT_EQ(files_in(last, ".tif"), 0);
  EXPECT_EQ(zep::form::GetIniString("LogDataSaveOption", "SendLogManualSaveWinFolder",
                                    zep::form::GetSettingFilePath(), ""),
            picked.string());
}

TEST_F(JournalSave, RefusedBeforeAnythingIsSaved) {
  const struct {
    const char* what;
    bool queued_job;
    bool writable;
    const char* message;
  } cases[] = {
      {"a queued job in the list", true, true, "Message35"},
      {"a folder that cannot be written", false, false, "Message36"},
  };
  for (const auto& c : cases) {
    dialogs_.seen.clear();
    finished(c.what, {{"Done", "24/01/01 10:00:00", true}}, [&] {
      std::filesystem::remove(root_ / "faxdata" / "SndRavelle.mdb");
      if (c.queued_job) enter({.cs_name = "Queued"}, true);
    });
    const auto folder = root_ / "saved";
    std::filesystem::remove_all(folder);
    if (c.writable)
      std::filesystem::create_directories(folder);
    else
      root_.write("saved", "a file, not a folder");
    dialogs_.folder = folder.string();
    auto window = open_all_selected();
    window->LogSave();
    EXPECT_EQ(dialogs_.seen, std::vector<std::string>{label(c.message)}) << c.what;
    if (c.writable) { EXPECT_EQ(files_in(folder, ".tif"), 0) << c.what; }
  }
}

}  // namespace
