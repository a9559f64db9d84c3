// The throw-away suite root the editor's screen renderers run in: the
// shipped label file, BravCtrl.cfg and the registry's folders, Norbel.cfg
// with the renderer's text, the cover-sheet folder, the image library and
// imaging control of the build beside the label file, and a NorbelNet.mdb
// made by the install step's tool (a root without it ends the program).
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/form/form_program.h"
#include "zep/form/screen_render.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace zep::vessik::screens {

inline constexpr const char* kFaxSubkey = "Software\\Zep\\Fax";

inline void prepare_root(const form::ScreenRoot& screen_root, const std::string& norbel_cfg) {
  namespace fs = std::filesystem;
  const fs::path& root = screen_root.path();
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_directories(root / "settings/common");
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/VessikLabel.ini", bin / "VessikLabel.ini");
  const fs::path built = paths::program_path().parent_path();
  for (const char* library : {"Pixmont.so", "ImagingControl.so"})
    if (fs::exists(built / library)) fs::create_symlink(built / library, bin / library);
  screen_root.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey + "\n");
  for (const auto& [name, folder] : {std::pair{"Setting Path", "settings"}, std::pair{"Directory Path", "bin"},
                                     std::pair{"Debug Log Path", "log"}})
    registry::set_text(registry::Root::LocalMachine, kFaxSubkey, name, (root / folder).string());
  screen_root.write("settings/Norbel.cfg", norbel_cfg);
  form::set_program_folder(bin);
  const fs::path database = root / "settings/NorbelNet.mdb";
  if (process::run((built / "zep-make-norbelnet-db").string(), {database.string()}, std::chrono::milliseconds(30000)) !=
      0)
    std::exit(2);
}

}  // namespace zep::vessik::screens
