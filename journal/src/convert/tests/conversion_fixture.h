// A suite root for the conversion's tests: the journal program's folder
// (bin, with BravCtrl.cfg naming the registry key), the registry values of
// the Directory Path (old, where the earlier layouts lie and the label file
// is), the Fax Data Path (faxdata) and the Setting Path (settings); the old
// layouts come from tests/fixtures/old_layouts.py. Boxes are answered by a
// recorder, or written to the message log in a real-process run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "box_recorder.h"
#include "child_process.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/registry.h"

namespace zep::testing {

inline constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using zep::testing::BoxRecorder;

inline const std::string kFailureBox = "Conversion|The old data could not be converted.";
inline const std::string kRowFailureBox = "Journal|The database could not be opened.";

class ConversionRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    form::set_form_program(form::FormProgram::journal());
    form::set_program_folder(root_ / "bin");
    // BravCtrl.cfg beside the program names the key of the folders; the one
    // in the Directory Path (the same file in an installation) names it for
    // the reads that go there.
    const std::string brav_ctrl = std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n";
    root_.write("bin/BravCtrl.cfg", brav_ctrl);
    root_.write("old/BravCtrl.cfg", brav_ctrl);
    set_folder("Directory Path", dp());
    set_folder("Fax Data Path", fdp());
    set_folder("Setting Path", sp());
    root_.write("old/Language_Log.ini",
                "[RavelleLabelName]\nMessage5=Journal\nMessage11=The database could not be opened.\n"
                "Message29=The old data could not be converted.\nMessage30=Conversion\n");
    form::set_dialogs(&boxes_);
  }
  void TearDown() override {
    form::set_dialogs(nullptr);
    form::set_program_folder({});
  }

  std::filesystem::path dp() const { return root_ / "old"; }
  std::filesystem::path fdp() const { return root_ / "faxdata"; }
  std::filesystem::path sp() const { return root_ / "settings"; }
  void set_folder(const char* value, const std::filesystem::path& folder) {
    registry::set_text(registry::Root::LocalMachine, kFaxSubkey, value, folder.string());
  }

  // Builds Layout A or B with the fixture script.
  void build_layout(const char* layout) {
    ChildProcess script({"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/tests/fixtures/old_layouts.py",
                         layout, dp().string(), sp().string()});
    ASSERT_EQ(script.finish().exit_code, 0) << "fixture script failed for layout " << layout;
  }

  // Runs one statement on a database file (the old files are the layer's).
  static void execute(const std::filesystem::path& file, const std::string& sql,
                      db::Params params = {}) {
    db::Database database = db::Database::open(file);
    database.execute(sql, params);
  }
  static std::vector<std::vector<db::Value>> rows(const std::filesystem::path& file,
                                                  const std::string& sql) {
    db::Database database = db::Database::open(file, {.access = db::Access::ReadOnly});
    db::Recordset set = database.open_recordset(sql, {}, db::Cursor::Snapshot);
    std::vector<std::vector<db::Value>> out;
    for (; !set.eof(); set.move_next()) {
      std::vector<db::Value> row;
      for (int i = 0; i < set.field_count(); ++i) row.push_back(set.value(i));
      out.push_back(std::move(row));
    }
    return out;
  }

  TempRoot root_;
  BoxRecorder boxes_;
};

}  // namespace zep::testing
