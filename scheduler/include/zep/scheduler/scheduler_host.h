// What the scheduler's network side, server polling and local job logs need
// of the program around them: the system table, the folder that holds the
// program's BravCtrl.cfg, the main window and its posts, the delivery thread,
// the document registration and the interface table.
//
// The program (its main window and dispatcher) implements SchedulerHost; the
// tests implement it with a recording host. Everything here is called on the
// window thread, except main_window(), post_command() and post_notice(), which
// CorrinNotify also calls on the sharing library's threads: the program's
// implementation of those three must be thread-safe.
//
// Ownership: a notice handed to post_notice() belongs to the host from then
// on; a post that fails frees it there and then, so no copy leaks.
#pragma once

#include "zep/send_work.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "zep/corrin.h"
#include "zep/system.h"
#include "zep/system_table.h"

namespace zep::scheduler {

// The class of the main window, by which CorrinNotify finds it.
inline constexpr const char* kMainWindowClass = "cHestor";

// Window commands that the Parts built here post.
inline constexpr uint16_t kCommandFaxReceivedNotice = 1286;
inline constexpr uint16_t kCommandSendResult = 1328;
inline constexpr uint16_t kCommandDeviceState = 1329;
inline constexpr uint16_t kCommandServerState = 1330;
inline constexpr uint16_t kCommandPopServerState = 1334;
inline constexpr uint16_t kCommandAutoSaveError = 1346;

// The send work record (SendWorkRecord) and its work modes: zep/send_work.h.
using ::SendWorkRecord;
using send_work::kWorkModeFax;
using send_work::kWorkModeOptionOff;
using send_work::kWorkModeOptionOn;
using send_work::kWorkModePlain;

class SchedulerHost {
 public:
  virtual ~SchedulerHost() = default;

  // The system table the device-control library handed out; never null while
  // the scheduler runs.
  virtual ZEP_SYSTEM_TABLE& table() = 0;
  // The send work record that the table's SendWork names.
  virtual SendWorkRecord& send_work() = 0;
  // The folder of the program's BravCtrl.cfg (the program makes it its
  // current folder).
  virtual std::filesystem::path program_folder() = 0;

  // The main window (class cHestor, the table's caption), when it exists.
  virtual std::optional<uint32_t> main_window() = 0;
  // WM_COMMAND `command` with a number in lParam. False when the post failed.
  virtual bool post_command(uint32_t window, uint16_t command, int64_t lparam) = 0;
  // WM_COMMAND `command` with a heap notice in lParam, as an in-process pointer
  // post; the window thread frees it after copying. A failed post frees it here.
  virtual bool post_notice(uint32_t window, uint16_t command, std::unique_ptr<ShareNoticeRecord> notice) = 0;

  // The delivery thread: started with its retry period, stopped and joined.
  virtual int32_t delivery_create(int32_t period_ms) = 0;
  virtual void delivery_close() = 0;

  // The document registration handed to the sharing library and the journal
  // saving (may be null).
  virtual DocumentRegisterCallback document_registration() = 0;

  // UpdateLocalDeviceEntry: the dev.ini entry of the directly connected device
  // (status -1 registers or refreshes it, 0 idle, 1 busy, 2 disconnected, 3
  // power save). The program keeps that entry; without it nothing is written.
  virtual int32_t update_local_device_entry(uint32_t window, int32_t status) {
    (void)window;
    (void)status;
    return 0;
  }

  // The scan groups' time-out at each poll tick: the first group whose next
  // file is overdue is released with its files. Without a scan side there is
  // nothing to release.
  virtual void release_expired_scan_group() {}

  // This PC's IPv4 addresses (the tests give their own table).
  virtual std::vector<zep::system::InterfaceAddress> interface_addresses() {
    return zep::system::interface_addresses();
  }
};

}  // namespace zep::scheduler
