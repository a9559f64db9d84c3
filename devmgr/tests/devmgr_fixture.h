// A suite root for the device manager's tests: the program's folder (bin)
// with its BravCtrl.cfg and Dovrik.ini, the registry values of the fax and
// scheduler sides, Norbel.cfg in the Setting Path naming the Fax Data Path,
// and the form dialogs answered by the test (questions and boxes recorded).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "zep/devmgr/settings_files.h"
#include "zep/form/dialogs.h"

namespace zep::testing {

inline constexpr const char* kFaxSubkey = "SOFTWARE\\Test\\Fax";
inline constexpr const char* kZepSubkey = "SOFTWARE\\Test\\Zep";

// Answers every box with `answer` (Ok or Cancel) and keeps the texts shown.
class RecordingDialogs : public zep::form::Dialogs {
 public:
  zep::form::MessageAnswer answer = zep::form::MessageAnswer::Ok;
  std::vector<std::string> texts;

  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    texts.push_back(request.text);
    return request.buttons == zep::form::MessageButtons::Ok ? zep::form::MessageAnswer::Ok : answer;
  }
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
};

class DevmgrRoot {
 public:
  DevmgrRoot() {
    root_.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey +
                                        "\nzep_subkey=" + kZepSubkey + "\n");
    std::string texts = "[NORBEL]\nname000=Device Manager\nname030=Delete the device?\n"
                        "name035=\" is the default device. Delete it?\"\nname036=The default device is now Priority.\n"
                        "name600=+\nname601=A4\nname602=B4\nname603=A3\nname609=/\n";
    for (int n = 610; n <= 630; ++n) texts += "name" + std::to_string(n) + "=R" + std::to_string(n - 610) + "\n";
    root_.write("bin/Dovrik.ini", texts);
    write_registry("");
    root_.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + (root_ / "faxdata").string() + "\n");
    zep::form::set_dialogs(&dialogs_);
  }
  ~DevmgrRoot() { zep::form::set_dialogs(nullptr); }

  // The machine registry: both sides' folders under this root, plus `extra`.
  void write_registry(const std::string& extra) {
    const std::string root = root_.path().string();
    root_.write("registry/machine.reg",
                std::string("[") + kFaxSubkey + "]\n\"Directory Path\"=\"" + root + "/bin\"\n" +
                    "\"Setting Path\"=\"" + root + "/settings\"\n\"Fax Data Path\"=\"" + root + "/faxdata\"\n\n[" +
                    kZepSubkey + "]\n\"Directory Path\"=\"" + root + "/bin\"\n\"Setting Path\"=\"" + root +
                    "/settings\"\n\n" + extra);
  }

  zep::devmgr::SettingsFiles files() const { return zep::devmgr::SettingsFiles(root_ / "bin"); }
  std::string dev_ini() const { return (root_ / "faxdata" / "dev.ini").string(); }
  void write_dev_ini(const std::string& text) const { root_.write("faxdata/dev.ini", text); }
  std::string read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  TempRoot& root() { return root_; }
  const std::filesystem::path& path() const { return root_.path(); }
  RecordingDialogs& dialogs() { return dialogs_; }

 private:
  TempRoot root_;
  RecordingDialogs dialogs_;
};

}  // namespace zep::testing
