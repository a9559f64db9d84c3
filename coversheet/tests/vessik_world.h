// The world the cover-sheet editor's tests run in: a throw-away suite root
// whose registry names its folders (Setting Path, Directory Path, Debug Log
// Path), BravCtrl.cfg beside the program, Norbel.cfg, the cover-sheet folder
// "common", a NorbelNet.mdb made by the install step's tool, and a label file
// in which every label the editor reads has a distinct text ("L<n>", so that
// a test sees which label was used), except the ones whose text is a format
// (".kqt", the reserved names). Message boxes go to a recorder that answers
// from a script. The program state is reset. The Qt application is offscreen
// and lives for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "box_recorder.h"
#include "offscreen_app.h"
#include "qt_pump.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik::testing {

namespace fs = std::filesystem;

inline constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";

inline std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every label number the editor reads.
inline const std::vector<int>& editor_labels() {
  static const std::vector<int> labels = {
      -196, 1,   2,   3,   4,   5,   6,   7,   8,   9,   11,  12,  13,  14,  15,  16,  17,  18,
      19,   20,  21,  23,  24,  25,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
      40,   42,  43,  44,  46,  48,  49,  51,  52,  53,  54,  55,  56,  62,  63,  64,  65,  66,
      67,   68,  69,  73,  74,  75,  76,  77,  78,  79,  80,  81,  83,  88,  89,  90,  91,  92,
      93,   94,  97,  98,  129, 130, 131, 140, 151, 152, 156, 157, 160, 166, 167, 169, 170, 171,
      174,  176, 177, 178, 179, 180, 201, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260,
      261,  262, 263, 264, 265, 266, 267, 268, 270, 271, 272, 273, 274, 275, 276, 277, 278, 600,
      700,  701, 702,
      // The page's editing, view, dialogs and preview.
      50,   70,  71,  72,  86,  87,  127, 159, 172, 173, 211, 212, 221, 232, 233, 401, 402, 403,
      404,  405, 406, 407, 408, 409, 410, 411, 412, 421, 422, 423, 424, 425, 426, 427, 428, 429,
      430,  431, 441, 442, 652, 653};
  return labels;
}

inline std::string label_file_text() {
  std::string text = "[VessikLabelName]\n";
  for (int n : editor_labels()) {
    std::string value = "L" + std::to_string(n);
    if (n == 171) value = ".kqt";
    if (n == 600) value = "con,prn,aux,nul,previewfile";
    text += "name" + std::to_string(n + 300) + "=" + value + "\n";
  }
  return text;
}

using zep::testing::pump;
using zep::testing::pump_until;

// Acts on the next modal dialog once it is shown (of type D), from inside
// its own loop.
template <class D>
void when_shown(std::function<void(D&)> action) {
  QTimer::singleShot(0, [action] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      // Not up yet: look again once the loop has run.
      when_shown<D>(action);
      return;
    }
    action(*dialog);
  });
}

class VessikWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    form::set_form_program(form::FormProgram::cover_sheet_editor());
    form::set_program_folder(root_ / "bin");
    root_.write("bin/BravCtrl.cfg",
                std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n");
    set_folder("Setting Path", root_ / "settings");
    set_folder("Directory Path", root_ / "bin");
    set_folder("Debug Log Path", root_ / "log");
    root_.write("bin/VessikLabel.ini", label_file_text());
    write_settings("");
    fs::create_directories(sheet_folder());
    make_database();
    ResetProgramState();
    ReadSettingPaths();
    ReadCountryCode();
    form::set_dialogs(&boxes_);
  }
  void TearDown() override {
    form::set_dialogs(nullptr);
    form::set_program_folder({});
    ResetProgramState();
  }

  void set_folder(const char* value, const fs::path& folder) {
    registry::set_text(registry::Root::LocalMachine, kFaxSubkey, value, folder.string());
  }
  // Norbel.cfg with these lines (after [Configuration] lines of the test's own).
  void write_settings(const std::string& text) { root_.write("settings/Norbel.cfg", text); }
  void store(const char* value, uint32_t number) {
    registry::set_dword(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Vessik", value,
                        number);
  }
  std::optional<uint32_t> stored(const char* value) {
    const registry::Query query =
        registry::query(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Vessik", value);
    if (!query.value) return std::nullopt;
    const std::vector<uint8_t> raw = query.value->raw();
    uint32_t number = 0;
    for (std::size_t i = 0; i < raw.size() && i < 4; ++i) number |= static_cast<uint32_t>(raw[i]) << (8 * i);
    return number;
  }
  fs::path database_file() const { return root_ / "settings" / "NorbelNet.mdb"; }
  fs::path sheet_folder() const { return root_ / "settings" / "common"; }
  fs::path sheet(const std::string& name) const { return sheet_folder() / name; }
  void make_database() {
    ASSERT_EQ(process::run(std::string(ZEP_TEST_BIN_DIR) + "/zep-make-norbelnet-db",
                           {database_file().string()}, std::chrono::milliseconds(30000)),
              0);
  }
  db::Database database() const { return db::Database::open(database_file()); }
  // Registered sheets as "vessikno|foldaid|Kqtname|syurui" in number order.
  std::vector<std::string> registrations() {
    std::vector<std::string> rows;
    db::Database db = database();
    for (db::Recordset set = db.open_recordset(
             "SELECT vessikno, foldaid, Kqtname, syurui FROM datVessik ORDER BY vessikno, Kqtname");
         !set.eof(); set.move_next())
      rows.push_back(set.get_text(0) + "|" + set.get_text(1) + "|" + set.get_text(2) + "|" +
                     (set.is_null(3) ? "<null>" : set.get_text(3)));
    return rows;
  }
  void register_sheet(int number, int folder, const std::string& name, const char* kind = nullptr) {
    database().execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (?, ?, ?, ?)",
                       {number, folder, name, kind});
  }
  void add_folder(int id, const std::string& name, int country = 1) {
    database().execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
                       {id, name, country});
  }
  std::string open_file_name() {
    return profile_value("CoverSheet", "OpenFileName");
  }
  std::string profile_value(const char* section, const char* key) {
    return profile::get_string(root_ / "settings" / "Norbel.cfg", section, key, "<missing>");
  }

  zep::testing::TempRoot root_;
  zep::testing::BoxRecorder boxes_;
};

}  // namespace zep::vessik::testing

