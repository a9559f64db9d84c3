// The network fax side of network_fax.h: binding of the fax core and the
// sharing library, the start and stop orders, the notice callback and what
// it records in dev.ini, and the subnet choice.
#include "zep/scheduler/network_fax.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>
#include <utility>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/quorrel_device.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/send_log_cleanup.h"
#include "zep/settings_chain.h"
#include "zep/subnet_choice.h"
#include "zep/system.h"
#include "zep/text.h"

namespace zep::scheduler {

namespace {

// The side CorrinNotify works for; set while a NetworkSide exists.
std::atomic<NetworkSide*> g_notice_target{nullptr};

// The sharing library goes by this fixed name, while the fax core's name below is a fallback for
// when "DLL Name" gives none.
constexpr const char* kSharingLibrary = "Corrin.Dll";
constexpr const char* kDefaultCoreLibrary = "Quorrel.Dll";

// dev.ini device types and states touched at stop.
constexpr int32_t kTypeNetworkDirect = 1;
constexpr int32_t kStatusDisconnected = 2;

// Decides which stored states the stop may overwrite. A section without a Status reads as -1 and
// fails the test, as does one already at 2, so neither is written.
bool status_marked_at_stop(int32_t status) {
  return status == 0 || status == 1 || status == 32 || status == 33;
}

// A notice switch of Hestor.cfg, read afresh; the caller keeps it in the table.
uint16_t read_switch(const ZEP_SYSTEM_TABLE& table, const char* key) {
  // A missing key counts as 0, which leaves the notice off. The value is cut to 16 bits to fit the
  // table's field.
  return static_cast<uint16_t>(hestor_int(table, key, 0));
}

}  // namespace

// Publishes this object to CorrinNotify, which has no context argument and finds its side through
// the global. A side constructed later takes the place of an earlier one.
NetworkSide::NetworkSide(SchedulerHost& host) : host_(host) { g_notice_target.store(this); }

// Withdraws the object as notice target, but only while it is still the registered one: the
// exchange compares first, so a side that has since taken the place stays registered.
NetworkSide::~NetworkSide() {
  // The exchange needs a variable it can write to, because on a mismatch it stores the pointer it
  // found there.
  NetworkSide* self = this;
  g_notice_target.compare_exchange_strong(self, nullptr);
}

// Binds the two libraries independently of each other. A library or entry that cannot be bound is
// no error here: the pointers stay null, kNetworkOk is returned, and the later start or stop
// reports kNetworkNotBound. The one failure returned is an unreadable Directory Path, found before
// anything is loaded.
int32_t NetworkSide::load_libraries() {
  ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, ">>> NetWork Norbel LoadLibrary Start");
  if (table.NetworkFaxOn == 0) {
    log_line(table, 0, "$$$ Network Norbel = OFF");
    log_line(table, 0, "<<< NetWork Norbel LoadLibrary End");
    return kNetworkOk;
  }
  const auto directory = fax_subkey_value(host_.program_folder(), zep::settings::kDirectoryPath);
  if (!directory) return kDirectoryPathUnreadable;
  const std::filesystem::path norbel = norbel_cfg(host_.program_folder());
  const std::string core_name =
      zep::profile::get_string(norbel, kConfigurationSection, "DLL Name", kDefaultCoreLibrary,
                               zep::settings::kPathBufferSize);

  // The fax core: its device engine entry is required.
  const std::string core_file = zep::paths::join(*directory, core_name);
  log_line(table, 0, format_text(">>> %s LoadLibrary Start", core_file.c_str()));
  core_ = zep::library::Library::open_in_folder(*directory, core_name);
  device_control_ = core_.function<DeviceControlFn>("QuorrelDeviceControl");
  // Without its device engine entry the core is of no use, so it is not kept loaded. The null
  // pointer is what device_control() tests later.
  if (device_control_ == nullptr) core_.close();
  log_line(table, 0, format_text("<<< %s LoadLibrary End", core_file.c_str()));

  // The sharing library: start and end required, the send-log delete optional.
  const std::string sharing_file = zep::paths::join(*directory, kSharingLibrary);
  log_line(table, 0, format_text(">>> %s LoadLibrary Start", sharing_file.c_str()));
  sharing_ = zep::library::Library::open_in_folder(*directory, kSharingLibrary);
  corrin_start_ = sharing_.function<CorrinStartFn>("CorrinStart35");
  corrin_end_ = sharing_.function<CorrinEndFn>("CorrinEnd");
  // Start and end are kept as a pair, so that a sharing library which could be started but not
  // ended is never started.
  if (corrin_start_ == nullptr || corrin_end_ == nullptr) {
    corrin_start_ = nullptr;
    corrin_end_ = nullptr;
    sharing_.close();
  } else {
    // May stay null without unbinding the library; send_log_delete() then does nothing and returns
    // kNetworkOk.
    corrin_send_log_delete_ = sharing_.function<CorrinSendLogDeleteFn>("CorrinSendLogDelete");
  }
  log_line(table, 0, format_text("<<< %s LoadLibrary End", sharing_file.c_str()));
  log_line(table, 0, "<<< NetWork Norbel LoadLibrary End");
  return kNetworkOk;
}

void NetworkSide::free_libraries() {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, ">>> NetWork Norbel FreeLibrary Start");
  // The entries point into the libraries' code, so they are cleared before the libraries are
  // closed. A call made afterwards meets a null pointer instead of unloaded code. The sharing
  // library is closed before the core, the reverse of the loading order.
  device_control_ = nullptr;
  corrin_start_ = nullptr;
  corrin_end_ = nullptr;
  corrin_send_log_delete_ = nullptr;
  sharing_.close();
  core_.close();
  log_line(table, 0, "<<< NetWork Norbel FreeLibrary End");
}

// The one way to the engine for start, stop and receive restart. The name serves the log lines
// only; an unbound engine yields kNetworkNotBound, logged like a result of the engine itself.
int32_t NetworkSide::device_control(uint32_t control, const char* name) {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, format_text("--> QuorrelDeviceControl(%s) Start", name));
  const int32_t result = device_control_ != nullptr ? device_control_(0, control) : kNetworkNotBound;
  log_line(table, result, format_text("<-- QuorrelDeviceControl(%s) End", name));
  return result;
}

// Brings the side up in order: periods from Hestor.cfg, engine, log cleanup, sharing library,
// delivery thread. With the network side off, the engine and sharing steps drop out, but the
// cleanup and possibly the delivery thread remain.
int32_t NetworkSide::start(const NetworkStartOptions& options) {
  ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, ">>> ZepNetworkNorbelStart Start");
  table.NetworkRestartPeriod = hestor_int(table, "Corrin SyncTimer", 10000);
  table.ServerPollPeriod = hestor_int(table, "ServerPolling Timer", 10000);
  const int32_t phone_book_period = hestor_int(table, "Corrin DevPhoneGetTimer", 86400000);
  const int32_t client = hestor_int(table, "Client Norbel", 0);
  // Shared by both branches below. It runs once the engine has started, or when the network side
  // is off; an engine that refuses to start skips it together with CorrinStart.
  const auto cleanup = [&] {
    if (!options.skip_start_cleanup)
      SendingFaxLogDelete(host_, this, "", host_.program_folder() / zep::settings::kSettingsFileName);
  };

  int32_t result = kNetworkOk;
  if (table.NetworkFaxOn != 0) {
    result = device_control(QUORREL_CONTROL_START, "QUORREL_CONTROL_START");
    if (result == 0) {
      cleanup();
      log_line(table, 0, "--> CorrinStart Start");
      // From this call on the library holds CorrinNotify as its callback, so notices can reach
      // notify() until the library is ended.
      result = corrin_start_ != nullptr
                   ? corrin_start_(table.NetworkRestartPeriod, phone_book_period, &CorrinNotify,
                                   host_.document_registration())
                   : kNetworkNotBound;
      log_line(table, result, "<-- CorrinStart End");
    }
  } else {
    log_line(table, 0, "$$$ Network Norbel = OFF");
    cleanup();
  }
  // The delivery thread serves the network side, the server PCs and the
  // directly connected device alike, whatever became of the engine.
  if (table.NetworkFaxOn != 0 || client != 0 || table.SendPeriod != 0)
    result = host_.delivery_create(hestor_int(table, "Delivery Timer", 10000));
  log_line(table, result, "<<< ZepNetworkNorbelStart End");
  return result;
}

// Takes the side down in the reverse of start(): delivery first, then the sharing library, then
// the engine. The returned code is that of the engine stop; CorrinEnd's code goes to the log only.
int32_t NetworkSide::end() {
  ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, ">>> ZepNetworkNorbelEnd Start");
  host_.delivery_close();
  int32_t result = kNetworkOk;
  const auto cleanup = [&] {
    SendingFaxLogDelete(host_, this, "", host_.program_folder() / zep::settings::kSettingsFileName);
  };
  if (table.NetworkFaxOn != 0) {
    // Set before CorrinEnd so that notices arriving during the shutdown are dropped at the top of
    // notify(): they neither post to the window nor trigger a receive restart.
    notices_suppressed_.store(1);
    log_line(table, 0, "--> CorrinEnd Start");
    const int32_t ended = corrin_end_ != nullptr ? corrin_end_() : kNetworkNotBound;
    log_line(table, ended, "<-- CorrinEnd End");
    result = device_control(QUORREL_CONTROL_STOP, "QUORREL_CONTROL_STOP");
    cleanup();
    mark_network_devices_disconnected();
  } else {
    log_line(table, 0, "$$$ Network Norbel = OFF");
    cleanup();
  }
  // Notices are let through again, so that a later start() on the same object gets its callbacks
  // handled.
  notices_suppressed_.store(0);
  log_line(table, result, "<<< ZepNetworkNorbelEnd End");
  return result;
}

// Network-direct devices are shown disconnected while the scheduler does not
// run; a refused entry (-2) keeps its state.
void NetworkSide::mark_network_devices_disconnected() {
  // Sections count from 1 up to RegisteredDevices; a missing count reads as 0 and nothing is
  // touched. For example, a section with Type 1 and Status 32 is rewritten to Status 2, while Type
  // 0 with the same Status is left alone.
  const std::filesystem::path ini = dev_ini(host_.table());
  const int32_t count = zep::profile::get_int(ini, kConfigurationSection, "RegisteredDevices", 0);
  for (int32_t i = 1; i <= count; ++i) {
    const std::string section = device_section(i);
    if (zep::profile::get_int(ini, section, "Type", -1) != kTypeNetworkDirect) continue;
    if (!status_marked_at_stop(zep::profile::get_int(ini, section, "Status", -1))) continue;
    zep::profile::write_string(ini, section, "Status", std::to_string(kStatusDisconnected));
  }
}

// Restarts reception in the running engine without touching the sharing library or the delivery
// thread. Besides outside callers, notify() uses it when a network-direct device reports in.
int32_t NetworkSide::restart() {
  ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, ">>> ZepNetworkNorbelRestart Start");
  int32_t result = kNetworkOk;
  if (table.NetworkFaxOn != 0) {
    result = device_control(QUORREL_CONTROL_RECVRESTART, "QUORREL_CONTROL_RECVRESTART");
  } else {
    log_line(table, 0, "$$$ Network Norbel = OFF");
  }
  log_line(table, result, "<<< ZepNetworkNorbelRestart End");
  return result;
}

int32_t NetworkSide::send_log_delete(const std::string& computer_name) {
  if (corrin_send_log_delete_ == nullptr) return kNetworkOk;
  const ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0, "<<< ZepNetworkNorbelSendLogDelete Start");
  const int32_t result = corrin_send_log_delete_(computer_name.c_str());
  log_line(table, result, "<<< ZepNetworkNorbelSendLogDelete End");
  return result;
}

// Gives the host a heap copy of its own, because the record behind the reference belongs to the
// caller of the callback. Ownership moves to the host with the post.
void NetworkSide::post_copy(uint32_t window, uint16_t command, const ShareNoticeRecord& notice) {
  // A copy that cannot be made drops the notice; the host frees a copy
  // whose post fails.
  std::unique_ptr<ShareNoticeRecord> copy;
  try {
    copy = std::make_unique<ShareNoticeRecord>(notice);
  } catch (const std::bad_alloc&) {
    return;
  }
  host_.post_notice(window, command, std::move(copy));
}

// Handles one notice: the type picks the switch to read afresh, what to record in dev.ini and
// which command to post. Because switches are read per notice, a change in Hestor.cfg takes effect
// without a restart. Without a main window the recording and the restart still happen; just the
// posting is left out.
int32_t NetworkSide::notify(const ShareNoticeRecord& notice) {
  if (notices_suppressed_.load() != 0) return 0;
  ZEP_SYSTEM_TABLE& table = host_.table();
  const std::optional<uint32_t> window = host_.main_window();
  log_line(table, 0,
           format_text(">>> CorrinNotify Start(Type:%d Connect:%d SectionId:%d Status:%d hWnd:%d)", notice.Type,
                       notice.Connect[0], notice.SectionId[0], notice.Status,
                       static_cast<int32_t>(window.value_or(0))));
  switch (notice.Type) {
    case zep::corrin::kNoticeSendResult: {
      const uint16_t on = table.SendResultNotice = read_switch(table, "Send Result Notice");
      // A result that belongs to another PC is recorded for it, not shown here.
      const int32_t recorded = set_notify_info(notice);
      // Posted for this PC's own results and for notices with Connect 0, since both come back as
      // kNoClientEntry.
      if (window && on != 0 && recorded == kNoClientEntry) post_copy(*window, kCommandSendResult, notice);
      break;
    }
    case zep::corrin::kNoticeReceivedFax: {
      const uint16_t on = table.ReceiveNoticeMode = read_switch(table, "Receive Notice");
      set_notify_info(notice);
      if (window && on != 0) post_copy(*window, kCommandFaxReceivedNotice, notice);
      break;
    }
    case zep::corrin::kNoticeDeviceDisconnection: {
      const uint16_t on = table.DeviceDisconnectionNotice = read_switch(table, "Device Disconnection Notice");
      log_line(table, 0, format_text("$$$ Device Disconnection Notice(%d)", on));
      // A network-direct device came back: reception starts again before the notice.
      if (notice.Connect[0] == 1) restart();
      if (window && on != 0) post_copy(*window, kCommandDeviceState, notice);
      break;
    }
    case zep::corrin::kNoticeServerDisconnection: {
      const uint16_t on = table.ServerDisconnectionNotice = read_switch(table, "Server Disconnection Notice");
      log_line(table, 0, format_text("$$$ Server Disconnection Notice(%d)", on));
      if (window && on != 0) post_copy(*window, kCommandServerState, notice);
      break;
    }
    case zep::corrin::kNoticePopServer: {
      // Shares the device disconnection switch and its table field; there is no separate key for
      // this type.
      const uint16_t on = table.DeviceDisconnectionNotice = read_switch(table, "Device Disconnection Notice");
      if (window && on != 0) post_copy(*window, kCommandPopServerState, notice);
      break;
    }
    case zep::corrin::kNoticeError:
      // Depends on no switch, and sends the bare status instead of a copy of the record.
      if (window) host_.post_command(*window, kCommandAutoSaveError, notice.Status);
      break;
    default:
      break;
  }
  log_line(table, 0, "<<< CorrinNotify End");
  return 0;
}

// Records a send result or a received fax in dev.ini and tells notify() whether the result was
// left for another PC. kClientEntryWritten comes from that one case; a received fax returns
// kNoClientEntry even though its counter was written.
int32_t NetworkSide::set_notify_info(const ShareNoticeRecord& notice) {
  const ZEP_SYSTEM_TABLE& table = host_.table();
  log_line(table, 0,
           format_text(">>> ZEPSetNotifyInfo Start(Type:%d SectionId:%d Status:%d Connect:%d)", notice.Type,
                       notice.SectionId[0], notice.Status, notice.Connect[0]));
  int32_t result = kNoClientEntry;
  // Notices the scheduler builds itself carry 0 here: nothing to record.
  if (notice.Connect[0] != 0) {
    const std::filesystem::path ini = dev_ini(table);
    const std::string section = device_section(notice.SectionId[0]);
    if (notice.Type == zep::corrin::kNoticeSendResult) {
      const std::string own = zep::system::computer_name();
      const std::string user(zep::text::read_field(notice.ComName));
      log_line(table, 0, format_text("$$$ MyName(%s) UserName(%s)", own.c_str(), user.c_str()));
      // Compared without regard to case, and the section name is lowered too, so one PC has one
      // section. Example: user "DESK7", section 3, Status 0 gives the key Device03 = 1 in
      // [Client_desk7]; a nonzero Status gives 2.
      if (zep::text::to_ascii_lower(own) != zep::text::to_ascii_lower(user)) {
        // A server PC hands its clients their results here; the client reads
        // the entry in its server polling.
        zep::profile::write_string(ini, "Client_" + zep::text::to_ascii_lower(user), section,
                                   notice.Status == 0 ? "1" : "2");
        result = kClientEntryWritten;
      }
    } else if (notice.Type == zep::corrin::kNoticeReceivedFax) {
      const int64_t old = zep::profile::get_int(ini, section, "RecvJobCounter", 0);
      // Wraps to 1, not 0: at the limit the next value is 1, one below it the limit itself, and a
      // missing counter also starts at 1. The 64-bit type keeps the addition from overflowing.
      const int64_t next = old >= kReceiveCounterLimit ? 1 : old + 1;
      zep::profile::write_string(ini, section, "RecvJobCounter", std::to_string(next));
    }
  }
  log_line(table, result, "<<< ZEPSetNotifyInfo End");
  return result;
}

// Both addresses cross this interface in network byte order, while the chooser works in host
// order, hence the conversion on the way in and out. The return value is kNetworkOk whatever the
// choice was.
int32_t NetworkSide::local_address_on_subnet(uint32_t device, uint32_t& address) {
  const zep::subnet::Choice choice = zep::subnet::choose_local_address(host_.interface_addresses(), ntohl(device));
  address = htonl(choice.address);
  return kNetworkOk;
}

}  // namespace zep::scheduler

// Entry point handed to the sharing library. A null record, or a notice arriving while no
// NetworkSide is registered, is answered with 0 and otherwise ignored.
int32_t CorrinNotify(const ShareNoticeRecord* notice) {
  zep::scheduler::NetworkSide* side = zep::scheduler::g_notice_target.load();
  if (notice == nullptr || side == nullptr) return 0;
  // No exception may travel back into the library that made the call, so whatever notify() throws
  // ends here and the notice counts as handled.
  try {
    return side->notify(*notice);
  } catch (...) {
    return 0;
  }
}
