// Vantrel's device entries over the device command service (see
// device_side.h for the states). Every command goes through one
// zep::tamsel::Client made at the connect; raw bytes that follow a reply
// (a received fax, a scan) are read in chunks that fit the service's reply
// area, and a document to send is written in chunks after its command.
//
// Files that others read appear only whole: a fetch is written under a
// temporary name in the target folder and renamed into place.
//
// Filing a received fax, and what a process killed between two steps leaves
// for the next FaxRecv_ProcCtrl (recover_interrupted_fax) to finish:
//
//   1. fetch into RCVINCOMING.tif       left: the fax, no row -> entered anew
//   2. owner record RCVINCOMING.own "0" (an entry is under way, row unknown)
//   3. ZepCreateRecvRecord (Status 2)   left: the device's Status 2 row whose
//                                       image is missing -> taken as ours
//   4. owner record "<RecId> <image>"
//   5. rename to the row's image        left: the named row, still Status 2
//                                       and ours -> renamed / finished
//   6. ZepWaitRecvReady (Status 16)
//   7. owner record removed
//
// The fax's bytes are read from the device only once, so nothing is fetched
// while RCVINCOMING.tif still waits to be entered.
#include "device_side.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "kill_point.h"
#include "zep/atomic_file.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/job_param_records.h"
#include "zep/journal_schema.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/send_work.h"
#include "zep/smarel.h"
#include "zep/smarel_receive.h"
#include "zep/text.h"
#include "zep/vantrel.h"
#include "zep/vantrel_state.h"

namespace zep::vantrel {
namespace {

namespace dd = zep::direct_device;

// Raw bytes per read or write request: well inside the service's smallest
// send and reply areas.
constexpr std::size_t kRawChunk = 1024;
constexpr std::size_t kModelNameWidth = sizeof(ZEP_SYSTEM_TABLE{}.ModelName);
constexpr int32_t kSendFailed = -1;
constexpr const char* kDirectDeviceId = "Device00";
constexpr int32_t kDirectDeviceType = 0;  // dev.ini Type 0: the directly connected device  // ErrCode of a job that never reached the device

constexpr const char* kIncomingName = "RCVINCOMING.tif";
constexpr const char* kIncomingOwnerName = "RCVINCOMING.own";
constexpr int32_t kReceiveStatusReceiving = 2;  // T_InLog: entered, image not yet in place

constexpr int32_t kStatusCancelRequested = 11;  // T_OutLog: a cancel waits for the sending job
constexpr int16_t kErrCodeCancelled = 1040;     // the store's code of a cancelled job
constexpr int32_t kStoreDone = 1;
// End-wait periods a device may report no such job before the job counts
// as forgotten (a device restarted under it): it then ends as failed.
constexpr int kForgottenJobPeriods = 20;
// Free names looked for past a scan name taken in the meantime.
constexpr int kScanNameTries = 100;

using CreateRecvRecordFn = decltype(&ZepCreateRecvRecord);
using DoingNowDoneFn = decltype(&ZepDoingNowDone);
using WaitRecvReadyFn = decltype(&ZepWaitRecvReady);

// The device's model name right-aligned in its blank-padded field.
void fill_model_name(ZEP_SYSTEM_TABLE* table, std::string_view name) {
  name = name.substr(0, kModelNameWidth);
  std::string padded(kModelNameWidth - name.size(), ' ');
  padded += name;
  std::memcpy(table->ModelName, padded.data(), kModelNameWidth);
}

std::string_view param_field(const SendWorkRecord& work, std::size_t at, std::size_t size) {
  return zep::text::read_field(std::span<const char>(work.Param + at, size));
}

void set_err_code(SendWorkRecord* work, int32_t code) {
  const auto value = static_cast<int16_t>(code);
  std::memcpy(work->Param + offsetof(SendJobParamRecord, ErrCode), &value, sizeof value);
}

// A stored job file name is taken as one name inside the send folder: a
// name that could leave it is refused.
bool bare_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// The entry record of a fax the directly connected device received: blank
// text fields but for the ones the store needs as digits, device type 0.
RecvJobEntryRecord received_fax_record() {
  RecvJobEntryRecord record{};
  std::memset(&record, ' ', kRecvJobEntryBytesUsed);
  record.JobId[0] = '1';
  record.DRVType[0] = '0';
  record.PortId[0] = '0';
  zep::text::copy_to_padded_field(record.JobFile, "tif");
  zep::text::copy_to_padded_field(record.CSDuration, "  0");
  record.DelFlag[0] = '0';
  zep::text::copy_to_padded_field(record.DeviceId, kDirectDeviceId);
  record.DeviceType = kDirectDeviceType;
  return record;
}

// The highest number that names a scan in `folder` ("<number>.tif", .jpg or
// .bmp, as the scheduler names USB scans); 0 when there is none.
int32_t highest_scan_number(const std::filesystem::path& folder) {
  int32_t highest = 0;
  for (const std::string& name : zep::files::find_names(folder, "*.*")) {
    const auto dot = name.find('.');
    if (dot == 0 || dot == std::string::npos) continue;
    const std::string_view extension = std::string_view(name).substr(dot);
    if (!zep::text::equals_ignore_case(extension, ".tif") && !zep::text::equals_ignore_case(extension, ".jpg") &&
        !zep::text::equals_ignore_case(extension, ".bmp"))
      continue;
    int32_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dot, number);
    if (error == std::errc() && end == name.data() + dot) highest = std::max(highest, number);
  }
  return highest;
}

std::filesystem::path temporary_beside(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
}

}  // namespace

std::optional<dd::Reply> DeviceSide::command(uint16_t code, uint16_t parameter, const std::vector<uint8_t>& data) {
  if (!client_) return std::nullopt;
  const auto frame = dd::encode_request(sequence_++, code, parameter, data);
  if (!frame) return std::nullopt;
  std::vector<uint8_t> reply;
  if (client_->send(*frame, &reply) != tamsel::kResultOk) return std::nullopt;
  auto decoded = dd::decode_reply(reply);
  // A refusal by the service's session rule or busy matrix is no answer.
  if (!decoded || decoded->status >= dd::kStatusBusyBase) return std::nullopt;
  last_frame_ = std::move(reply);
  return decoded;
}

std::optional<dd::StatusData> DeviceSide::status() {
  const auto reply = command(dd::kStatus);
  if (!reply || reply->status != dd::kStatusOk) return std::nullopt;
  return dd::decode_status(reply->data);
}

bool DeviceSide::fetch_into(uint32_t length, const std::filesystem::path& file) {
  const auto temp = fetch_beside(length, file);
  if (!temp) return false;
  std::error_code ec;
  std::filesystem::rename(*temp, file, ec);
  if (ec) std::filesystem::remove(*temp, ec);
  return !ec;
}

std::optional<std::filesystem::path> DeviceSide::fetch_beside(uint32_t length, const std::filesystem::path& file) {
  const auto temp = temporary_beside(file);
  bool whole = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    uint32_t remaining = length;
    while (out && remaining > 0) {
      std::vector<uint8_t> bytes;
      const auto wanted = static_cast<int32_t>(std::min<std::size_t>(remaining, kRawChunk));
      if (client_->read(wanted, &bytes) < tamsel::kResultOk || bytes.empty() ||
          bytes.size() > static_cast<std::size_t>(wanted))
        break;
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      remaining -= static_cast<uint32_t>(bytes.size());
    }
    out.flush();
    whole = out && remaining == 0;
  }
  if (!whole) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return std::nullopt;
  }
  return temp;
}

// The store's receive exports, bound from the Directory Path.
struct DeviceSide::ReceiveStore {
  zep::library::Library library;
  CreateRecvRecordFn create = nullptr;
  WaitRecvReadyFn ready = nullptr;

  explicit ReceiveStore(const ZEP_SYSTEM_TABLE* table)
      : library(zep::library::Library::open_in_folder(std::string(zep::text::read_field(table->DirectoryPath)),
                                                        "Smarel.dll")),
        create(library.function<CreateRecvRecordFn>("ZepCreateRecvRecord")),
        ready(library.function<WaitRecvReadyFn>("ZepWaitRecvReady")) {}
  bool bound() const { return create != nullptr && ready != nullptr; }
};

namespace {

// The store takes its folder with the separator at the end.
std::string store_folder(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

std::optional<IncomingOwner> read_owner(const std::filesystem::path& file) {
  const auto text = zep::atomic_file::read_whole(file);
  if (!text) return std::nullopt;
  IncomingOwner owner;
  std::istringstream in(*text);
  in >> owner.rec_id >> owner.image;
  return owner;
}

bool write_owner(const std::filesystem::path& file, const IncomingOwner& owner) {
  return zep::atomic_file::replace(file, std::to_string(owner.rec_id) + " " + owner.image + "\n");
}

// The device's receiving rows in RecId order (RecId, image); none when
// there is no database yet. nullopt when it could not be read (held by a
// writer, say): the recovery then waits for the next poll rather than take
// a row for gone.
std::optional<std::vector<IncomingOwner>> receiving_rows(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / zep::journal_schema::kReceiveDatabaseFile;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::vector<IncomingOwner>{};
  try {
    zep::db::OpenOptions options;
    options.access = zep::db::Access::ReadOnly;
    auto database = zep::db::Database::open(file, options);
    auto rows = database.open_recordset(
        "SELECT RecId, JobFile FROM T_InLog WHERE Status = ? AND DelFlag = 0 AND DeviceId = ? ORDER BY RecId",
        {kReceiveStatusReceiving, kDirectDeviceId});
    std::vector<IncomingOwner> found;
    for (; !rows.eof(); rows.move_next())
      found.push_back(IncomingOwner{static_cast<int32_t>(rows.get_int(0)), rows.get_text(1)});
    return found;
  } catch (const zep::db::Error&) {
    return std::nullopt;
  }
}

// The row an interrupted entry goes on with. With a RecId in the owner
// record: that row while it still is the entry named there (live, receiving,
// that image; a row freed and taken by another entry meanwhile is not).
// Without: the row a killed entry made before it could name it, the
// device's receiving row whose image is not there (only this side enters the
// device's rows, one at a time, so there is at most one).
std::optional<std::optional<IncomingOwner>> row_of_entry(const std::filesystem::path& folder,
                                                         const IncomingOwner& owner) {
  const auto rows = receiving_rows(folder);
  if (!rows) return std::nullopt;
  for (const IncomingOwner& row : *rows) {
    std::error_code ec;
    if (owner.rec_id > 0 ? row.rec_id == owner.rec_id && row.image == owner.image
                         : bare_name(row.image) && !std::filesystem::exists(folder / row.image, ec))
      return std::optional<IncomingOwner>(row);
  }
  return std::optional<IncomingOwner>();
}

}  // namespace

bool DeviceSide::finish_entry(const ReceiveStore& store, const std::filesystem::path& folder,
                              const IncomingOwner& owner) {
  const std::filesystem::path incoming = folder / kIncomingName;
  std::error_code ec;
  bool filed = bare_name(owner.image);
  if (filed && std::filesystem::exists(incoming, ec)) {
    std::filesystem::rename(incoming, folder / owner.image, ec);
    filed = !ec;
  } else if (filed) {
    filed = std::filesystem::exists(folder / owner.image, ec);  // renamed before a kill
  }
  ZEP_KILL_POINT("fax-image-renamed");
  // A row whose bytes are lost is finished with the error, not left receiving.
  RecvJobEntryRecord record = received_fax_record();
  record.ErrCode = filed ? 0 : static_cast<int16_t>(kSendFailed);
  int32_t rec_id = owner.rec_id;
  const std::string folder_text = store_folder(folder);
  const bool finished = store.ready(folder_text.c_str(), &record, &rec_id) == kStoreDone;
  if (!finished) return false;  // the owner record stays: the next poll finishes it
  std::filesystem::remove(folder / kIncomingOwnerName, ec);
  if (!filed) std::filesystem::remove(incoming, ec);
  return filed;
}

bool DeviceSide::enter_incoming(const ReceiveStore& store, const std::filesystem::path& folder) {
  const std::filesystem::path owner_file = folder / kIncomingOwnerName;
  if (!write_owner(owner_file, IncomingOwner{})) return false;
  ZEP_KILL_POINT("fax-owner-started");
  RecvJobEntryRecord record = received_fax_record();
  int32_t rec_id = 0;
  const std::string folder_text = store_folder(folder);
  if (store.create(folder_text.c_str(), &record, &rec_id) != kStoreDone) {
    // The fax stays in RCVINCOMING.tif for the next poll.
    std::error_code ec;
    std::filesystem::remove(owner_file, ec);
    return false;
  }
  ZEP_KILL_POINT("fax-row-entered");
  const IncomingOwner owner{rec_id, std::string(zep::text::read_padded_field(record.JobFile))};
  write_owner(owner_file, owner);
  ZEP_KILL_POINT("fax-owner-named");
  return finish_entry(store, folder, owner);
}

DeviceSide::Recovery DeviceSide::recover_interrupted_fax(const ZEP_SYSTEM_TABLE* table) {
  const std::string folder_text(zep::text::read_field(table->ReceiveDataFolder));
  if (folder_text.empty()) return Recovery::kNothing;
  const std::filesystem::path folder(folder_text);
  std::error_code ec;
  const bool incoming = std::filesystem::exists(folder / kIncomingName, ec);
  const auto owner = read_owner(folder / kIncomingOwnerName);
  if (!incoming && !owner) return Recovery::kNothing;
  const ReceiveStore store(table);
  if (!store.bound()) return Recovery::kFailed;
  std::optional<IncomingOwner> row;
  if (owner) {
    const auto found = row_of_entry(folder, *owner);
    if (!found) return Recovery::kFailed;
    row = *found;
  }
  if (row) {
    write_owner(folder / kIncomingOwnerName, *row);
    return finish_entry(store, folder, *row) ? Recovery::kFiled : Recovery::kFailed;
  }
  if (incoming) return enter_incoming(store, folder) ? Recovery::kFiled : Recovery::kFailed;
  std::filesystem::remove(folder / kIncomingOwnerName, ec);
  return Recovery::kNothing;
}

bool DeviceSide::file_received_fax(ZEP_SYSTEM_TABLE* table, uint32_t length) {
  const std::string folder(zep::text::read_field(table->ReceiveDataFolder));
  if (folder.empty()) return false;
  const ReceiveStore store(table);
  if (!store.bound()) return false;
  // The bytes are taken from the device first (they are read only once),
  // under a name no store row points at; the row is entered after.
  if (!fetch_into(length, std::filesystem::path(folder) / kIncomingName)) return false;
  ZEP_KILL_POINT("fax-fetched");
  return enter_incoming(store, folder);
}

int32_t DeviceSide::connect(ZEP_SYSTEM_TABLE* table) {
  disconnect();
  client_ = std::make_unique<tamsel::Client>(tamsel::ClientSettings::from_table(*table));
  // A connect after power save tells the service first, so that it wakes
  // the USB port instead of taking the failure as final.
  constexpr uint16_t kConnectAfterPowerSave = 2;
  if (table->ConnectMode == kConnectAfterPowerSave && !client_->set_power_save_flag()) {
    client_.reset();
    return kDeviceAbsent;
  }
  const int32_t opened = client_->open();
  if (opened != tamsel::kResultOk) {
    if (!client_->port_held()) client_.reset();
    return opened < 0 ? kDeviceAbsent : opened;
  }
  const auto started = command(dd::kSessionStart);
  const auto caps_reply = started ? command(dd::kLocalCapabilities) : std::nullopt;
  const auto caps = caps_reply ? dd::decode_capabilities(last_frame_) : std::nullopt;
  const auto ended = caps ? command(dd::kEndSession) : std::nullopt;
  if (!ended) {
    disconnect();
    return kDeviceAbsent;
  }
  fill_model_name(table, caps->model_name);
  table->ResolutionCaps = caps->resolution;
  table->PaperCaps = caps->paper;
  return kOk;
}

int32_t DeviceSide::receive_fax(ZEP_SYSTEM_TABLE* table) {
  switch (recover_interrupted_fax(table)) {
    case Recovery::kFiled:
      pending_ = Pending::kFax;
      return kOk;
    case Recovery::kFailed:
      return kNothingWaiting;  // nothing is fetched over the fax still waiting to be entered
    case Recovery::kNothing:
      break;
  }
  const auto state = status();
  if (!state) return kDeviceAbsent;
  if (state->waiting_faxes == 0) return kNothingWaiting;
  const auto reply = command(dd::kFetch, dd::kFetchReceivedFax);
  if (!reply) return kDeviceAbsent;
  if (reply->status != dd::kStatusOk) return kNothingWaiting;
  const auto length = dd::decode_u32(reply->data);
  if (!length || !file_received_fax(table, *length)) return kDeviceAbsent;
  pending_ = Pending::kFax;
  return kOk;
}

int32_t DeviceSide::receive_scan(ZEP_SYSTEM_TABLE* table) {
  const auto reply = command(dd::kScan);
  if (!reply) return kDeviceAbsent;
  if (reply->status != dd::kStatusOk) {
    command(dd::kScanEnd);
    return kNothingWaiting;
  }
  const auto length = dd::decode_u32(reply->data);
  const std::string folder(zep::text::read_field(table->ScanDataPath));
  const std::optional<int32_t> number =
      length && !folder.empty() ? file_scan(*length, folder, table->ScanFileNumber) : std::nullopt;
  const bool ended = command(dd::kScanEnd).has_value();
  if (!number || !ended) return kDeviceAbsent;
  table->ScanFileNumber = *number;
  pending_ = Pending::kScan;
  return kOk;
}

std::optional<int32_t> DeviceSide::file_scan(uint32_t length, const std::filesystem::path& folder, int32_t last) {
  const auto temp = fetch_beside(length, folder / "scan.tif");
  if (!temp) return std::nullopt;
  // The next number past the table's and past every scan already there (the
  // table starts at 0 with every start of the scheduler); a name taken in
  // the meantime is passed over, never replaced.
  int32_t number = std::max(last, highest_scan_number(folder)) + 1;
  for (int attempt = 0; attempt < kScanNameTries && number > 0; ++attempt, ++number) {
    const auto moved = zep::files::move_file(*temp, folder / (std::to_string(number) + ".tif"),
                                             zep::files::IfTargetExists::Fail);
    if (moved) return number;
    if (moved.error != EEXIST) break;
  }
  std::error_code ec;
  std::filesystem::remove(*temp, ec);
  return std::nullopt;
}

int32_t DeviceSide::send_job(ZEP_SYSTEM_TABLE* table) {
  if (!client_) return kSendNotTaken;
  SendWorkRecord* work = state().send_work();
  // Every job read comes back through the end-wait: a job that cannot go to
  // the device ends there with its failure as ErrCode.
  pending_ = Pending::kSend;
  job_number_ = 0;
  unknown_since_.reset();
  send_error_ = kSendFailed;
  const std::string name(param_field(*work, offsetof(SendJobParamRecord, JobFile), sizeof(SendJobParamRecord{}.JobFile)));
  const std::string number(param_field(*work, offsetof(SendJobParamRecord, CSNumber), sizeof(SendJobParamRecord{}.CSNumber)));
  if (!bare_name(name)) return kOk;
  std::ifstream in(zep::paths::join(zep::text::read_field(table->SendDataFolder), name), std::ios::binary);
  if (!in) return kOk;
  const std::vector<uint8_t> document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto reply = command(dd::kSendDocument, 0,
                             dd::encode_send_document(static_cast<uint32_t>(document.size()), number, name));
  if (!reply) return kOk;
  const auto job = dd::decode_u16(reply->data);
  if (reply->status != dd::kStatusOk || !job) {
    send_error_ = reply->status;
    return kOk;
  }
  for (std::size_t at = 0; at < document.size(); at += kRawChunk) {
    const std::span<const uint8_t> piece(document.data() + at, std::min(kRawChunk, document.size() - at));
    int32_t written = 0;
    if (client_->write(piece, &written) != tamsel::kResultOk || written != static_cast<int32_t>(piece.size()))
      return kOk;
  }
  job_number_ = *job;
  running_rec_id_ = work->RecId;
  send_error_ = 0;
  return kOk;
}

bool DeviceSide::cancel_requested(const ZEP_SYSTEM_TABLE* table) const {
  const std::string folder(zep::text::read_field(table->SendDataFolder));
  try {
    zep::db::OpenOptions options;
    options.access = zep::db::Access::ReadOnly;
    auto database = zep::db::Database::open(zep::paths::join(folder, zep::journal_schema::kSendDatabaseFile), options);
    auto row = database.open_recordset("SELECT Status FROM T_OutLog WHERE RecId = ?", {running_rec_id_});
    return !row.eof() && row.get_int(0) == kStatusCancelRequested;
  } catch (const zep::db::Error&) {
    return false;  // no journal to read: nothing was asked
  }
}

// The cancel-requested job that the job read placed in the send work record
// is finished in the store as cancelled.
bool DeviceSide::finish_cancelled(const ZEP_SYSTEM_TABLE* table) {
  SendWorkRecord* work = state().send_work();
  const auto store = zep::library::Library::open_in_folder(
      std::string(zep::text::read_field(table->DirectoryPath)), "Smarel.dll");
  const auto done = store.function<DoingNowDoneFn>("ZepDoingNowDone");
  if (done == nullptr) return false;
  SendJobParamRecord record{};
  std::memcpy(&record, work->Param, sizeof work->Param);
  record.ErrCode = kErrCodeCancelled;
  int32_t rec_id = work->RecId;
  const std::string folder(zep::text::read_field(table->SendDataFolder));
  return done(folder.c_str(), &record, &rec_id) == kStoreDone;
}

bool DeviceSide::forgotten(const ZEP_SYSTEM_TABLE& table, bool known) {
  if (known) {
    unknown_since_.reset();
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!unknown_since_) unknown_since_ = now;
  const uint16_t period = table.WaitPeriod;
  return now - *unknown_since_ >= std::chrono::seconds(kForgottenJobPeriods * period);
}

int32_t DeviceSide::end_wait(ZEP_SYSTEM_TABLE* table, int32_t* value) {
  const Pending pending = pending_;
  switch (pending) {
    case Pending::kFax:
    case Pending::kScan:
      pending_ = Pending::kNone;
      *value = pending == Pending::kFax ? kWaitValueFaxReceived : kWaitValueScanTiff;
      return kOk;
    case Pending::kSend: {
      int32_t code = send_error_;
      if (job_number_ != 0) {
        const auto device = status();
        const bool known = device && device->job_number == job_number_;
        if (device && (!known || device->job_state != dd::kJobDone) && !forgotten(*table, known)) {
          // A cancel asked for the running job: the scheduler's next job read
          // fetches it, and Cancel_ProcCtrl ends it at the device.
          if (cancel_requested(table)) {
            table->CancelPending = 1;
            table->CancelRead = 1;
          }
          return kJobRunning;
        }
        // Done, or forgotten by the device: a failed job, open to a retry.
        code = device && known ? device->job_result : kSendFailed;
      }
      pending_ = Pending::kNone;
      set_err_code(state().send_work(), code);
      *value = kWaitValueSendEnded;
      return kOk;
    }
    case Pending::kNone:
      break;
  }
  return kDeviceAbsent;
}

int32_t DeviceSide::cancel(ZEP_SYSTEM_TABLE* table) {
  if (!client_) return kDeviceAbsent;
  if (pending_ != Pending::kSend || job_number_ == 0) return kOk;
  if (!command(dd::kCancelJob, 0, dd::encode_u16(job_number_))) return kDeviceAbsent;
  // The device has dropped the job: no end-wait reports it, and a row the
  // scheduler fetched as cancel-requested is finished here.
  pending_ = Pending::kNone;
  job_number_ = 0;
  if (table->CancelRead != 0) finish_cancelled(table);
  return kOk;
}

void DeviceSide::disconnect() {
  if (client_ && client_->port_held()) client_->close();
  client_.reset();
  pending_ = Pending::kNone;
  job_number_ = 0;
}

DeviceSide& device_side() {
  static DeviceSide the_side;
  return the_side;
}

}  // namespace zep::vantrel
