// Start-up of Quorrel.so in one process.
//
//   load:   process_attach -> QuorrelInit -> (fill_block when this process made
//           the block) -> attach count + 1 -> LoadTeskel -> "OK" line
//   unload: process_detach -> FreeTeskel -> "OK" line -> attach count - 1 ->
//           QuorrelTerm
//
// The first process makes the block and fills it while it holds the start-up
// guard mutex; every process takes the same guard before it opens the block,
// so no process ever sees a block half filled. The attach count lives in the
// block and changes only with atomic operations, so two processes attaching
// at once cannot lose a count.
//
// The namespace folder's owner-only mode gives every named object of the
// library the access the system gave them through its "everyone" descriptor,
// so no security attributes are built here.
#include "startup.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "config_block.h"
#include "db_session.h"
#include "debug_log.h"
#include "device_engine.h"
#include "settings_reader.h"
#include "zep/kernel_objects.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

// How long a loading process waits for another one that is filling the block.
constexpr uint32_t kStartupGuardWaitMs = 30000;

constexpr const char* kTeskelName = "Teskel.dll";
constexpr const char* kTeskelSetDllPath = "TeskelSetDLLPath";
using TeskelSetDllPathFn = int32_t (*)(const char*);

struct ProcessState {
  fs::path module_path;
  fs::path module_folder;
  fs::path current_folder;
  pid_t pid = 0;
  SharedMemory memory;
  QUORREL_SHAREMEM* block = nullptr;
  library::Library teskel;
};

ProcessState& state() {
  static ProcessState process;
  return process;
}

// The number of processes that have the library loaded.
std::atomic_ref<int32_t> attach_count(QUORREL_SHAREMEM& block) {
  return shared_word<offsetof(QUORREL_SHAREMEM, attach_count)>(block);
}

// One kind-0 line: the label as the record's text and the value as its data
// (none: the record shows "NULL", as a line without data does).
void log_text(int32_t flags, const std::string& label, int32_t result = 0,
              const std::optional<std::string>& value = std::nullopt) {
  debug_log(flags | kKindText, label.c_str(), result, value ? value->c_str() : nullptr, 0);
}

void log_startup_settings(const QUORREL_SHAREMEM& block, const StartupInputs& inputs,
                          bool created) {
  const ProcessState& process = state();
  log_text(kLogTrace, "QuorrelInit subkey           = ", 0, inputs.subkey);
  log_text(kLogTrace, "QuorrelInit OEM ObjectPrefix = ", 0, inputs.prefix);
  log_text(kLogTrace, "QuorrelInit Directory Path   = ", 0, inputs.directory_path);
  log_text(kLogTrace, "QuorrelInit Module Path      = ", 0, process.module_folder.string());
  if (!created) return;
  const QUORREL_CFGINFO& cfg = block.cfg;
  const std::pair<const char*, int32_t> numbers[] = {
      {"QUORREL_CFGINFO DeviceMax       = ", cfg.DeviceMax},
      {"QUORREL_CFGINFO AccountMax      = ", cfg.AccountMax},
      {"QUORREL_CFGINFO FaxLogSendMax   = ", cfg.FaxLogSendMax},
      {"QUORREL_CFGINFO FaxLogRecvMax   = ", cfg.FaxLogRecvMax},
      {"QUORREL_CFGINFO FaxLogStockMax  = ", cfg.FaxLogStockMax},
      {"QUORREL_CFGINFO FaxLogRecycleMax= ", cfg.FaxLogRecycleMax},
      {"QUORREL_CFGINFO AddressMax      = ", cfg.AddressMax},
      {"QUORREL_CFGINFO AddressBookMax  = ", cfg.AddressBookMax},
      {"QUORREL_CFGINFO CoverSheetMax   = ", cfg.CoverSheetMax},
      {"QUORREL_CFGINFO RoutingTableMax = ", cfg.RoutingTableMax},
  };
  for (const auto& [label, value] : numbers) debug_log(kLogTrace | kKindInt, label, 0, &value, 1);
  const std::pair<const char*, std::string_view> texts[] = {
      {"QUORREL_CFGINFO subkey          = ", text::read_field(cfg.subkey)},
      {"QUORREL_CFGINFO DirectoryPath   = ", text::read_field(cfg.DirectoryPath)},
      {"QUORREL_CFGINFO DLLName         = ", text::read_field(cfg.DLLName)},
      {"QUORREL_CFGINFO DBPath          = ", text::read_field(cfg.DBPath)},
      {"QUORREL_CFGINFO DBName          = ", text::read_field(cfg.DBName)},
      {"QUORREL_CFGINFO ImagePath       = ", text::read_field(cfg.ImagePath)},
      {"QUORREL_CFGINFO ImageDirectory  = ", text::read_field(cfg.ImageDirectory)},
      {"QUORREL_CFGINFO TempPath        = ", text::read_field(cfg.TempPath)},
      {"QUORREL_CFGINFO TempDirectory   = ", text::read_field(cfg.TempDirectory)},
      {"QUORREL_CFGINFO WebPath         = ", text::read_field(cfg.WebPath)},
      {"QUORREL_CFGINFO WebDirectory    = ", text::read_field(cfg.WebDirectory)},
  };
  for (const auto& [label, value] : texts) log_text(kLogTrace, label, 0, std::string(value));
}

}  // namespace

QUORREL_SHAREMEM* shared_block() { return state().block; }

const fs::path& module_path() { return state().module_path; }

int32_t QuorrelInit(const void* module_address) {
  ProcessState& process = state();

  // 1. The library's file and folder, and the current folder.
  process.module_path = paths::module_path_of(module_address);
  process.module_folder = process.module_path.parent_path();
  std::error_code ec;
  process.current_folder = fs::current_path(ec);

  // 2-4. The Quorrel.ini in use, the Directory Path and the object prefix.
  const IniChoice ini = choose_quorrel_ini(process.current_folder, process.module_folder);
  StartupInputs inputs{ini.ini_path, ini.subkey, {}, {}};
  inputs.directory_path = read_quorrel_setting(registry::Root::LocalMachine, ini.subkey,
                                               "Directory Path", 256, default_directory_path(),
                                               ini.ini_path);
  inputs.prefix = ini_text(ini.ini_path, "Setting", "OEM Object Prefix", kDefaultObjectPrefix, 256);

  // 5-7. Make or open the block while holding the start-up guard.
  Mutex guard = Mutex::create(startup_guard_name(inputs.prefix));
  std::optional<MutexHold> hold;
  if (guard.valid()) hold.emplace(guard, kStartupGuardWaitMs);
  process.memory = SharedMemory::create_or_open(share_memory_name(inputs.prefix), kShareMemorySize);
  if (!process.memory.valid()) {
    log_text(kLogLibrary, "QuorrelInit", 0, "共有メモリ作成エラー");
    return kInitFailed;
  }
  process.pid = ::getpid();
  auto* block = static_cast<QUORREL_SHAREMEM*>(process.memory.data());

  // 8. Only the creator reads the settings; later processes use its values.
  const bool created = !process.memory.already_existed();
  if (created) fill_block(*block, inputs);
  process.block = block;
  hold.reset();

  // 9. The settings in use, when the log is on at all.
  if (block->settings.debug_mask != 0) log_startup_settings(*block, inputs, created);
  return 0;
}

int32_t QuorrelTerm() {
  ProcessState& process = state();
  log_text(kLogLibrary, "QuorrelTerm");
  let_go_session_owners();
  process.block = nullptr;
  process.memory.close();
  return 0;
}

int32_t LoadTeskel(const char* folder) {
  ProcessState& process = state();
  if (folder == nullptr || *folder == '\0') return process.teskel.loaded() ? 1 : 0;
  if (!process.teskel.loaded()) {
    process.teskel = library::Library::open_in_folder(folder, kTeskelName);
    if (!process.teskel.loaded()) {
      log_text(kLogLibrary, "LoadTeskel", 0, process.teskel.error());
      return 0;
    }
  }
  const auto missing = process.teskel.first_missing({"TeskelOpenFile", "TeskelWritePageMemToFile",
                                                     "TeskelWritePageFileToFile", "TeskelCloseFile",
                                                     kTeskelSetDllPath});
  if (missing) {
    log_text(kLogLibrary, "LoadTeskel", 0, process.teskel.missing_export_text(*missing));
    process.teskel.close();
    return 0;
  }
  process.teskel.function<TeskelSetDllPathFn>(kTeskelSetDllPath)(folder);
  return 1;
}

int32_t FreeTeskel() {
  state().teskel.close();
  return 0;
}

const library::Library* bound_teskel() {
  const library::Library& teskel = state().teskel;
  return teskel.loaded() ? &teskel : nullptr;
}

void process_attach(const void* module_address) {
  make_engine_record();
  const int32_t result = QuorrelInit(module_address);
  if (result < 0) {
    log_text(kLogLoad, "Quorrel DllMain(DLL_PROCESS_ATTACH) 初期化エラー", result);
    return;
  }
  QUORREL_SHAREMEM& block = *shared_block();
  std::srand(static_cast<unsigned>(std::time(nullptr)) +
             static_cast<unsigned>(attach_count(block).load()));
  const int32_t count = attach_count(block).fetch_add(1) + 1;
  LoadTeskel(block.cfg.DirectoryPath);
  log_text(kLogLoad, "Quorrel DllMain(DLL_PROCESS_ATTACH) OK", count, state().module_path.string());
}

void process_detach() {
  QUORREL_SHAREMEM* block = shared_block();
  if (block == nullptr) return;
  stop_engine_at_unload();
  FreeTeskel();
  log_text(kLogLoad, "Quorrel DllMain(DLL_PROCESS_DETACH) OK", attach_count(*block).load(),
           state().module_path.string());
  attach_count(*block).fetch_sub(1);
  QuorrelTerm();
}

}  // namespace zep::quorrel
