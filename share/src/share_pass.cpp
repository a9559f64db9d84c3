// The pass dispatcher (see share_pass.h).
#include "share_pass.h"

#include "account_sync.h"
#include "corrin_log.h"
#include "device_sync.h"
#include "phone_book.h"
#include "receive_sync.h"
#include "send_sync.h"

namespace zep::corrin {

bool phone_book_due(uint32_t now, uint32_t last_fetch, uint32_t period) {
  return last_fetch == 0 || now - last_fetch > period;
}

namespace {

// The lists every pass reads first; the pass drops them when it ends.
struct PassLists {
  AccountList accounts;
  FolderList folders;
  DeviceList devices;
};

// Accounts, their folders and the devices (with the device notices when a
// callback is given). 0 or the first failing step's result.
int32_t read_lists(PassLists& lists, CorrinNotifyCallback notify) {
  int32_t result = get_account_info(lists.accounts, nullptr, nullptr);
  if (result == 0) result = get_folder_info(lists.accounts, lists.folders);
  if (result == 0) result = get_device_info(lists.accounts, lists.folders, lists.devices, notify);
  return result;
}

}  // namespace

int32_t execute_device_share() {
  write_log(0, ">>> ExecuteDeviceShare Start");
  PassLists lists;
  int32_t result = read_lists(lists, nullptr);
  if (result == 0) result = get_address_info(lists.accounts, lists.folders, true, kModeStartUp);
  write_log(result, "<<< ExecuteDeviceShare End");
  return result;
}

int32_t execute_data_share(CorrinNotifyCallback notify, DocumentRegisterCallback docreg, bool address_flag,
                           int32_t mode) {
  log_line(0, ">>> ExecuteDataShare Start(Mode=%d)", mode);
  PassLists lists;
  int32_t result = read_lists(lists, notify);
  if (result == 0 && (mode == kModeTimer || mode == kModeUpdateLog || mode == kModeStartSend))
    result = get_send_log_info(lists.accounts, lists.folders, lists.devices, notify, docreg);
  if (result == 0 && (mode == kModeTimer || mode == kModeUpdateLog))
    result = get_recv_log_info(lists.accounts, lists.folders, lists.devices, notify, docreg);
  if (result == 0 && (mode == kModeTimer || mode == kModeUpdateAdr))
    result = get_address_info(lists.accounts, lists.folders, address_flag, mode);
  write_log(result, "<<< ExecuteDataShare End");
  return result;
}

}  // namespace zep::corrin
