// Vantrel's device side: the scheduler's device entries carried out as a
// client of the device command service Tamsel, which owns the port of the
// directly connected device. One instance per library (device_side()),
// called only from the scheduler's window thread, so it keeps no lock.
//
// What waits for the end-wait (pending_):
//
//   none --Tollan_ProcCtrl (9 accepted)--> send --20: job done--> none
//   none --FaxRecv_ProcCtrl (8, filed)---> fax  --end-wait------> none (value 1)
//   none --FaxRecv_ProcCtrl (an entry a killed process left, finished)--> fax
//   none --ScnRecv_ProcCtrl (14, 18)-----> scan --end-wait------> none (value 11)
//   send --end-wait: row asks for a cancel--> send (CancelPending, CancelRead set)
//   send --end-wait: the device has reported no such job for 20 end-wait
//          periods--> none (value 0, ErrCode -1: the job failed, open to a retry)
//   send --Cancel_ProcCtrl (40)----------> none (a fetched cancel-requested row finished as cancelled)
//
// The port stays open (the service's open count held) from a successful
// connect until disconnect(); with no service to be had every entry answers
// as for an absent device.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zep/direct_device_frames.h"
#include "zep/system_table.h"
#include "zep/tamsel_client.h"
#include "zep/vantrel.h"

namespace zep::vantrel {

// The owner record of a received fax's entry under way: RecId and image
// name once the row exists, 0 before.
struct IncomingOwner {
  int32_t rec_id = 0;
  std::string image;
};

class DeviceSide {
 public:
  int32_t connect(ZEP_SYSTEM_TABLE* table);
  int32_t receive_fax(ZEP_SYSTEM_TABLE* table);
  int32_t receive_scan(ZEP_SYSTEM_TABLE* table);
  int32_t send_job(ZEP_SYSTEM_TABLE* table);
  int32_t end_wait(ZEP_SYSTEM_TABLE* table, int32_t* value);
  int32_t cancel(ZEP_SYSTEM_TABLE* table);
  void disconnect();

 private:
  enum class Pending { kNone, kSend, kFax, kScan };

  // One command; nullopt when the service or the device gave no usable reply.
  std::optional<direct_device::Reply> command(uint16_t code, uint16_t parameter = 0,
                                              const std::vector<uint8_t>& data = {});
  // The device's status (command 20), or nullopt.
  std::optional<direct_device::StatusData> status();
  // Reads `length` raw bytes that follow a reply into `file`, written under
  // a temporary name and renamed into place. False leaves no file behind.
  bool fetch_into(uint32_t length, const std::filesystem::path& file);
  // The same bytes whole under a temporary name beside `file`, or nullopt.
  std::optional<std::filesystem::path> fetch_beside(uint32_t length, const std::filesystem::path& file);
  // Files a scan of `length` bytes in `folder` under the next free number
  // past `last` and the scans there; its number, or nullopt.
  std::optional<int32_t> file_scan(uint32_t length, const std::filesystem::path& folder, int32_t last);
  struct ReceiveStore;
  enum class Recovery { kNothing, kFiled, kFailed };
  // Files one received fax of `length` bytes in the receive folder and
  // enters it in the job store.
  bool file_received_fax(ZEP_SYSTEM_TABLE* table, uint32_t length);
  // Enters the fetched fax waiting in the receive folder: owner record, row,
  // then finish_entry().
  bool enter_incoming(const ReceiveStore& store, const std::filesystem::path& folder);
  // Puts the fetched fax under the row's image name and finishes the row.
  bool finish_entry(const ReceiveStore& store, const std::filesystem::path& folder, const IncomingOwner& owner);
  // Finishes an entry that a killed process left half done (see
  // device_side.cpp for what each gap leaves).
  Recovery recover_interrupted_fax(const ZEP_SYSTEM_TABLE* table);
  // Whether the send journal's row of the running job asks for a cancel.
  bool cancel_requested(const ZEP_SYSTEM_TABLE* table) const;
  bool finish_cancelled(const ZEP_SYSTEM_TABLE* table);
  // Whether a device that does not know the running job (`known` false) has
  // not known it for long enough to have forgotten it.
  bool forgotten(const ZEP_SYSTEM_TABLE& table, bool known);

  std::unique_ptr<tamsel::Client> client_;
  uint8_t sequence_ = 0;
  Pending pending_ = Pending::kNone;
  uint16_t job_number_ = 0;  // the device's number of the document being sent (0: it never got there)
  int32_t running_rec_id_ = 0;  // the store's RecId of the job at the device
  int32_t send_error_ = 0;   // ErrCode of a send that ended before the device took it
  // Since when the device has reported no such job as the one running.
  std::optional<std::chrono::steady_clock::time_point> unknown_since_;
  std::vector<uint8_t> last_frame_;  // the whole reply of the last command
};

DeviceSide& device_side();

}  // namespace zep::vantrel
