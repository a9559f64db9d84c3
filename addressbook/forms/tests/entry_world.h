// The world of the entry and group dialog tests: the address book's library
// world (suite root, settings chain, Norbel.cfg, NorbelNet.mdb from the
// install step's maker) with an offscreen Qt application, a label file
// whose label n reads "L<n>" (so tests name messages by number and never
// depend on the shipped wording), a scripted answerer for the message boxes,
// and direct access to the database file for arranging and checking rows.
#pragma once

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "offscreen_app.h"
#include "../../tests/addressbook_fixture.h"
#include "zep/brennow/program_state.h"
#include "zep/db.h"

namespace zep::brennow::testing {

// Answers boxes from a script (the default button once it is used up) and
// keeps each box as "<caption>|<text>".
using ScriptedBoxes = zep::testing::BoxRecorder;

inline std::string label_text(int number) { return "L" + std::to_string(number); }
// A box as the answerer keeps it.
inline std::string box(int title, int text) { return label_text(title) + "|" + label_text(text); }

class EntryWorld : public addressbook::testing::AddressBookWorld {
 protected:
  void SetUp() override {
    AddressBookWorld::SetUp();
    std::string labels = "[PhoneLabelName]\n";
    for (int n = 0; n <= 520; ++n)
      labels += "name" + std::to_string(1000 + n) + "=" + label_text(n) + "\n";
    root_.write("bin/VessikLabel.ini", labels);
    form::set_dialogs(&answers_);
    make_database();
    g_lngTourokuId = 0;
    g_intCurrentGroupId = 0;
    g_intCancelFlag = 0;
  }

  void set_country(int country) {
    write_settings("CountryCode=" + std::to_string(country) + "\n");
  }

  db::Database database() { return db::Database::open(database_file()); }
  void execute(const std::string& sql, db::Params params = {}) {
    database().execute(sql, params);
  }
  // A person with the columns tests care about; the rest empty.
  void add_person(int32_t id, const std::string& name, const std::string& fax,
                  const std::string& reading = "", int16_t folder = 102) {
    execute("INSERT INTO datBrennow (foldaid, tourokuid, name, kananame, gaisenfax, faxcheck, "
            "countryno, DeviceId) VALUES (?, ?, ?, ?, ?, '0', 1, 'Default')",
            {folder, id, name, reading, fax});
  }
  // One column of one person; nullopt for Null or no such person.
  std::optional<std::string> person_text(int32_t id, const std::string& column) {
    db::Database file = database();
    db::Recordset row =
        file.open_recordset("SELECT " + column + " FROM datBrennow WHERE tourokuid = ?", {id});
    if (row.eof() || row.is_null(0)) return std::nullopt;
    return row.get_text(0);
  }
  int64_t count(const std::string& sql, db::Params params = {}) {
    db::Database file = database();
    return file.open_recordset(sql, params).get_int(0);
  }
  // Refuses every insert into `table`, as a failing disk or a full file would.
  void refuse_inserts(const std::string& table) {
    execute("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }

  // Input as the user gives it: focus, typed characters, a pasted text.
  static void focus(QWidget* widget) {
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &in);
  }
  static void key(QWidget* widget, int key, const QString& text = {},
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
  }
  static void type(QWidget* widget, const QString& text) {
    for (QChar c : text) key(widget, 0, QString(c));
  }

  ScriptedBoxes answers_;
};

}  // namespace zep::brennow::testing
