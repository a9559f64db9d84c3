// The world the address book's library tests run in: a suite root whose
// registry names its folders (Setting Path, Directory Path, Debug Log Path),
// the label file VessikLabel.ini with the labels the services use, Norbel.cfg,
// a NorbelNet.mdb made by the install step's tool, Delvor.so and Trebon.so
// in the Directory Path as an installation has them, and an answerer that
// records every message box.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "box_recorder.h"
#include "temp_root.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace zep::addressbook::testing {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline constexpr const char* kFaxSubkey = "Software\\Acme\\Fax";

class AddressBookWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    form::set_form_program(form::FormProgram::address_book());
    form::set_program_folder(root_ / "bin");
    std::string ctrl = "[initialization]\nfax_subkey=";
    ctrl += kFaxSubkey;
    ctrl += "\n";
    root_.write("bin/BravCtrl.cfg", ctrl);
    set_folder("Setting Path", root_ / "settings");
    set_folder("Directory Path", root_ / "bin");
    set_folder("Debug Log Path", root_ / "log");
    root_.write("bin/VessikLabel.ini",
                "[PhoneLabelName]\nname1000=Address Book\nname1037=Full book\n"
                "name1046=  Default device  \nname1110=No address database.\n"
                "name1111=Run the setup.\nname1139=The address database cannot be used.\n"
                "name1350=No more persons can be added.\n");
    write_settings("");
    for (const char* library : {"Delvor.so", "Trebon.so"})
      fs::create_symlink(fs::path(ZEP_TEST_BIN_DIR) / library, root_ / "bin" / library);
    form::delvor_library().reset();
    form::trebon_library().reset();
    form::set_dialogs(&boxes_);
  }
  void TearDown() override {
    form::set_dialogs(nullptr);
    form::delvor_library().reset();
    form::trebon_library().reset();
    form::set_program_folder({});
  }

  void set_folder(const char* value, const fs::path& folder) {
    registry::set_text(registry::Root::LocalMachine, kFaxSubkey, value, folder.string());
  }
  // Norbel.cfg with these lines after its [Configuration] Fax Data Path.
  void write_settings(const std::string& more) {
    root_.write("settings/Norbel.cfg",
                "[Configuration]\nFax Data Path=" + (root_ / "faxdata").string() + "\n" + more);
  }
  fs::path database_file() const { return root_ / "settings" / "NorbelNet.mdb"; }
  // NorbelNet.mdb as the install step makes it.
  void make_database() {
    ASSERT_EQ(process::run(std::string(ZEP_TEST_BIN_DIR) + "/zep-make-norbelnet-db",
                           {database_file().string()}, std::chrono::milliseconds(30000)),
              0);
  }
  std::string trace_log() const { return read_all(root_ / "log" / "Brennow.log"); }

  zep::testing::TempRoot root_;
  zep::testing::BoxRecorder boxes_;
};

}  // namespace zep::addressbook::testing
