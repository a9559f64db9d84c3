// Wyvel.so loaded as the fax core loads it: a copy in a suite root's bin
// folder with BravCtrl.cfg beside it, naming one settings key whose Directory
// Path is that folder (where the outside libraries must already lie) and
// whose Debug Log Path is the root's log folder; the exports bound by name.
// A test fixture derives from it and unloads in its TearDown.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_root.h"
#include "zep/faxctrl.h"
#include "zep/registry.h"

struct LoadedWyvel {
  void* handle = nullptr;
  FaxCtrlStartFn start = nullptr;
  FaxCtrlEndFn end = nullptr;
  FaxCtrlSendDataFn send = nullptr;
  FaxCtrlJobCancelFn cancel = nullptr;
  FaxCtrlGetDevCapFn getcap = nullptr;
  FaxCtrlGetRoutingTableFn get_routing = nullptr;

  void load_wyvel(zep::testing::TempRoot& root) {
    const std::filesystem::path bin = root / "bin";
    std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_BIN_DIR) / "Wyvel.so", bin / "Wyvel.so",
                               std::filesystem::copy_options::skip_existing);
    root.write("bin/BravCtrl.cfg", "[initialization]\nzep_subkey=Software\\Zep\\Wyvel\nfax_subkey=Software\\Zep\\Wyvel\n");
    zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Wyvel", "Directory Path", bin.string());
    zep::registry::set_text(zep::registry::Root::LocalMachine, "Software\\Zep\\Wyvel", "Debug Log Path",
                            (root / "log").string());
    handle = dlopen((bin / "Wyvel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    start = reinterpret_cast<FaxCtrlStartFn>(dlsym(handle, kFaxCtrlStartName));
    end = reinterpret_cast<FaxCtrlEndFn>(dlsym(handle, kFaxCtrlEndName));
    send = reinterpret_cast<FaxCtrlSendDataFn>(dlsym(handle, kFaxCtrlSendDataName));
    cancel = reinterpret_cast<FaxCtrlJobCancelFn>(dlsym(handle, kFaxCtrlJobCancelName));
    getcap = reinterpret_cast<FaxCtrlGetDevCapFn>(dlsym(handle, kFaxCtrlGetDevCapName));
    get_routing = reinterpret_cast<FaxCtrlGetRoutingTableFn>(dlsym(handle, kFaxCtrlGetRoutingTableName));
  }

  void unload_wyvel() {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
  }
};
