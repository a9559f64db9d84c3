// The world of the import and export tests: the address book's library world
// (a suite root, Norbel.cfg, the real Delvor.so, a NorbelNet.mdb made by the
// install step's tool) with a label file whose label n reads "L<n>", an
// offscreen Qt application, an answerer that records boxes and answers the
// file choosers from a script, and a script for the modal dialogs of the
// import and export chains.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "../../tests/addressbook_fixture.h"
#include "offscreen_app.h"
#include "zep/brennow/import_export.h"
#include "zep/brennow/program_state.h"
#include "zep/db.h"

namespace zep::brennow::testing {

namespace fs = std::filesystem;

using addressbook::testing::read_all;

inline std::string L(int label) { return "L" + std::to_string(label); }

// Boxes as "<caption>|<text>", answered by their default button; each file
// chooser takes the next scripted path (none left, or "": cancelled).
class TransferDialogs : public zep::testing::BoxRecorder {
 public:
  bool choose_file(form::FileChoice kind, const form::FileChoiceRequest& request,
                   std::string& chosen) override {
    choosers.push_back(std::string(form::file_choice_name(kind)) + "|" + request.caption + "|" +
                       request.start_folder);
    if (files.empty()) return false;
    const std::string next = files.front();
    files.pop_front();
    if (next.empty()) return false;
    chosen = next;
    return true;
  }
  std::deque<std::string> files;
  std::vector<std::string> choosers;
};

// Acts on each modal dialog as it comes up, by its objectName, in order;
// a dialog without a scripted action is left to itself (the runs close by
// themselves). The action runs from the event loop of that dialog.
class ModalScript : public QObject {
 public:
  ModalScript() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
  }
  void on(const std::string& dialog, std::function<void(QDialog&)> action) {
    actions_[dialog].push_back(std::move(action));
  }
  std::vector<std::string> seen;

 private:
  void poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->property("zepScripted").toBool()) return;
    dialog->setProperty("zepScripted", true);
    const std::string name = dialog->objectName().toStdString();
    seen.push_back(name);
    auto& queue = actions_[name];
    if (queue.empty()) return;
    auto action = std::move(queue.front());
    queue.pop_front();
    QTimer::singleShot(0, dialog, [dialog, action] { action(*dialog); });
  }
  QTimer timer_;
  std::map<std::string, std::deque<std::function<void(QDialog&)>>> actions_;
};

inline void click(QDialog& dialog, const char* button) {
  auto* widget = dialog.findChild<QPushButton*>(button);
  ASSERT_NE(widget, nullptr) << button;
  widget->click();
}

// The field selection's preview list.
inline QTreeWidget& preview(QDialog& dialog) { return *dialog.findChild<QTreeWidget*>("ListView1"); }

inline void tick_all(QDialog& dialog) {
  QTreeWidget& list = preview(dialog);
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    list.topLevelItem(i)->setCheckState(0, Qt::Checked);
}

class TransferWorld : public addressbook::testing::AddressBookWorld {
 protected:
  void SetUp() override {
    AddressBookWorld::SetUp();
    std::string labels = "[PhoneLabelName]\n";
    // Every label the import and export read, but 354 (the name exchange).
    for (int n : {0, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 34, 37, 43, 46, 110, 111, 139, 350})
      labels += "name" + std::to_string(1000 + n) + "=" + L(n) + "\n";
    for (int n = 325; n <= 349; ++n) labels += "name" + std::to_string(1000 + n) + "=" + L(n) + "\n";
    for (int n : {400, 401, 449, 505, 506, 510, 511, 512, 513, 514})
      labels += "name" + std::to_string(1000 + n) + "=" + L(n) + "\n";
    root_.write("bin/VessikLabel.ini", labels);
    form::set_dialogs(&dialogs_);
    make_database();
    transfer_state() = TransferState{};
    g_intCancelFlag = 0;
  }

  // Norbel.cfg for a country, with more lines.
  void configure(int32_t country, const std::string& more = "") {
    write_settings("CountryCode=" + std::to_string(country) + "\n" + more);
  }
  db::Database database() { return db::Database::open(database_file()); }
  // Persons as "name|gaisenfax|..." of the given columns, by tourokuid.
  std::vector<std::string> persons(const std::string& columns = "name, gaisenfax") {
    auto db = database();
    auto rows = db.open_recordset("SELECT " + columns +
                                  " FROM datBrennow WHERE tourokuid > 0 ORDER BY tourokuid");
    std::vector<std::string> out;
    for (; !rows.eof(); rows.move_next()) {
      std::string line;
      for (int i = 0; i < rows.field_count(); ++i)
        line += (i ? "|" : "") + (rows.is_null(i) ? std::string("<null>") : rows.get_text(i));
      out.push_back(line);
    }
    return out;
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    return root_.write("files/" + name, bytes);
  }

  TransferDialogs dialogs_;
  ModalScript script_;
};

}  // namespace zep::brennow::testing
