// A suite root for the double-click settings program's tests: the program's
// folder (bin) with BravCtrl.cfg naming the scheduler's and the fax side's
// registry keys and holding the dialog's texts, those keys' Setting Paths
// (both <root>/settings), and helpers to write Hestor.Cfg, Norbel.Cfg and
// dev.ini (<root>/faxdata) and to read Hestor.Cfg back.
#pragma once

#include <filesystem>
#include <string>

#include "temp_root.h"
#include "zep/atomic_file.h"

namespace zep::testing {

inline constexpr const char* kAmbrelCaption = "Double-Click Test";
inline constexpr const char* kAmbrelInputError = "Name the program.";

class AmbrelRoot {
 public:
  AmbrelRoot() {
    root_.write("bin/BravCtrl.cfg",
                "[initialization]\nzep_subkey=SOFTWARE\\Test\\Zep\nfax_subkey=SOFTWARE\\Test\\Fax\n\n"
                "[DoubleClickMenu]\nCaption=" + std::string(kAmbrelCaption) +
                    "\nTitle=On double-click\nScanner=Scanner\nFax=Fax\nExit=Exit\nOther=Other\n"
                    "Browse=Browse\nOK=Store\nCancel=Leave\nAppFile=Programs\nInputErrorMessage=" +
                    kAmbrelInputError + "\n");
    write_registry(true);
  }

  // Both keys; `with_setting_path` false leaves their "Setting Path" out.
  void write_registry(bool with_setting_path) const {
    const std::string value =
        with_setting_path ? "\"Setting Path\"=\"" + (root_ / "settings").string() + "\"\n" : "";
    root_.write("registry/machine.reg", "[SOFTWARE\\Test\\Zep]\n" + value + "\n[SOFTWARE\\Test\\Fax]\n" + value);
  }
  // Hestor.Cfg [ZEP Control] holding `keys` ("Name=value" lines).
  void write_hestor(const std::string& keys, const std::string& name = "Hestor.Cfg") const {
    root_.write("settings/" + name, "[ZEP Control]\n" + keys);
  }
  // Norbel.Cfg with the device rule's keys, naming <root>/faxdata.
  void write_norbel(int installation_type, int pop_receive, const std::string& name = "Norbel.Cfg") const {
    root_.write("settings/" + name, "[Configuration]\nQUORREL Installation Type=" + std::to_string(installation_type) +
                                        "\nFax Data Path=" + (root_ / "faxdata").string() +
                                        "\n[Dovrik]\nSupportPopReceiveAbility=" + std::to_string(pop_receive) + "\n");
  }
  void write_dev_ini(const std::string& text) const { root_.write("faxdata/dev.ini", text); }

  // A file below the root as it is on disk ("" when missing).
  std::string read(const std::string& relative) const {
    return zep::atomic_file::read_whole(root_ / relative).value_or("");
  }

  std::filesystem::path bin() const { return root_ / "bin"; }
  const std::filesystem::path& path() const { return root_.path(); }

 private:
  TempRoot root_;
};

// True when "/Hestor.Cfg" exists now but did not `before`; the stray file is
// removed again, so a failing run leaves nothing at the root.
inline bool made_root_hestor(bool before) {
  const bool made = !before && std::filesystem::exists("/Hestor.Cfg");
  if (made) std::filesystem::remove("/Hestor.Cfg");
  return made;
}

}  // namespace zep::testing
