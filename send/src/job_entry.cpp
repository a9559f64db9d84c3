// Job entry and device checks (see job_entry.h).
#include "zep/tollan/job_entry.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "zep/files.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/common_procedures.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/job_queue.h"
#include "zep/paths.h"
#include "zep/secret_codec.h"
#include "zep/smarel.h"
#include "zep/text.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/paper_fitting.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/send_checks.h"
#include "zep/tollan/settings.h"
#include "zep/trebon.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

// A call that keeps failing is made three times with two pauses between, because the loops skip
// the pause after the last try. That adds one second of waiting in all.
constexpr int kTries = 3;
constexpr std::chrono::milliseconds kRetryPause{500};
// Group ids as the entry call takes them: 0 for a job of its own, -1 for the first member of a
// group. Later members pass the record id of the first one, which is why a group that has rows is
// recognised by bc_id_ > 0.
constexpr int32_t kOutsideGroup = 0;
constexpr int32_t kNewGroup = -1;
constexpr int32_t kDefaultCapacity = 5;
constexpr int kCoverPerDestination = 0;
constexpr int kCoverPerGroup = 1;
constexpr int kCoverNone = 2;
constexpr const char* kInspect = "The name of the equipment to inspect ";
constexpr const char* kInfo = "-FAX_TRANSMISSION INFORMATION- ";

using EntryFn = decltype(&FaxTransmission_Entry_T);
using RecIdFn = decltype(&ZepTempTiffFileRename);
using EventFn = int32_t (*)(const char*);

// Blocks the calling thread, so the whole send waits during a pause.
void pause_between_tries() { std::this_thread::sleep_for(kRetryPause); }

// These names leave the choice of device open, so the checks that read a device's own section skip
// them.
bool is_automatic(const std::string& device) {
  return device == kPriorityDevice || device == kRotationDevice;
}

bool is_section(const std::string& device) {
  return !is_automatic(device) && device != kDefaultDevice;
}

// A section without a Status entry reads as 0 at both places that ask, and so passes.
bool status_allows_sending(int32_t status) {
  return status == 0 || status == 1 || status == 32 || status == 33;
}

// A missing section reads as kTypeNone in the callers and therefore counts as not local. That is
// how automatic destinations reach the inspection in choose_devices.
bool is_local_type(int32_t type) { return type == kTypeDirect || type == kTypeServerDirect; }

int32_t device_int(const std::string& section, const char* key, int32_t def,
                   const std::string& dev_ini) {
  return form::GetIniInt(section, key, dev_ini, def);
}

// Norbel.cfg [Dovrik] "Default_CCCount" (5), the default of every capacity.
int32_t default_capacity() {
  return form::GetIniInt("Dovrik", "Default_CCCount", form::GetSettingFilePath(), kDefaultCapacity);
}

// A capacity below 1 would make empty groups: one destination at least.
int32_t usable_capacity(int32_t h) { return std::max(h, 1); }

// Three levels: CCCount in the given dev.ini, then the default in Norbel.cfg, then 5. The result
// can still be 0 or less, so a caller that sizes groups with it must pass it through
// usable_capacity.
int32_t registry_capacity(const std::string& dev_ini) {
  return form::GetIniInt("Configuration", "CCCount", dev_ini, default_capacity());
}

void no_equipment() {
  WriteTraceLog("FAILURE- There is no equipment which can be transmitted");
  TellNoDeviceCanSend();
}

void put(std::span<char> field, const std::string& value) {
  text::copy_to_padded_field(field, value);
}

// ---- The device inspection -------------------------------------------------

struct Inspection {
  int suitable = 0;
  std::string device;  // the last suitable device
};

// One pass over the registered devices at the send's paper index; false
// when the user declined the smaller paper ("Message84").
bool inspect_devices(int32_t registered, const std::string& dev_ini, bool automatic_exists,
                     bool& lowered, Inspection& found) {
  // The reference is to the shared state, so the paper index that choose_devices lowers between
  // passes is seen here without being passed in.
  const ProgramState& s = program_state();
  for (int i = 1; i <= registered; ++i) {
    const std::string section = device_section(i);
    if (device_int(section, "Type", 0, dev_ini) == kTypeFree) continue;
    WriteTraceLog(std::string(kInspect) + "[DEVICE ID]=" + section);
    const int32_t status = device_int(section, "Status", 0, dev_ini);
    WriteTraceLog(std::string(kInspect) + "[STATUS]=" + std::to_string(status));
    // A missing Priority reads as 0 and rules the device out, so a device takes part only with a
    // priority above 0.
    if (device_int(section, "Priority", 0, dev_ini) <= 0 || !status_allows_sending(status)) continue;
    const bool paper = CheckDevicePaperSize(section, s.g_nTransmittingPaperSize, dev_ini);
    WriteTraceLog(std::string(kInspect) + "[PAPER SIZE]=" + std::to_string(s.g_nTransmittingPaperSize) +
                  " [RESULT]=" + form::trace_bool(paper));
    if (!paper) continue;
    const bool resolution = CheckDeviceResolution(section, s.g_SendOption.Resolution, dev_ini);
    WriteTraceLog(std::string(kInspect) + "[RESOLUTION]=" + std::to_string(s.g_SendOption.Resolution) +
                  " [RESULT]=" + form::trace_bool(resolution));
    if (!resolution) continue;
    const bool pin = CheckDeviceSendOption(section, dev_ini);
    WriteTraceLog(std::string(kInspect) + "[PIN CODE]=" + form::trace_bool(pin));
    if (!pin) continue;
    // The question comes after all the other checks, so the user is asked about smaller paper only
    // when a device would really take it. It is asked only if automatic destinations exist and the
    // text is present; otherwise the smaller paper is accepted silently.
    if (lowered && automatic_exists && !GetLanguageText("Message84").empty() &&
        ShowLabelMessage("Message84", "MessageCaption9", form::MessageIcon::Information,
                         form::MessageButtons::OkCancel) != form::MessageAnswer::Ok) {
      WriteTraceLog("Not Resize -- Stop to Sending");
      return false;
    }
    // Clearing the flag keeps the next suitable device of the same pass from asking the user
    // again.
    lowered = false;
    found.device = section;
    ++found.suitable;
  }
  return true;
}

// The capacity and the automatic destinations' device once exactly one
// device suits.
void settle_single_device(const std::string& device, std::vector<WorkItem>& work,
                          SendCapacity& capacity) {
  // Type, send option and model name are read from this local dev.ini even when the capacity comes
  // from another one.
  const std::string local = GetDevIniPath();
  WriteTraceLog(std::string(kInspect) + "[DEVICE ID]=" + device);
  const int32_t send_option = device_int(device, "SendOption", 0, local);
  WriteTraceLog(std::string(kInspect) + "[SEND OPTION]=" + std::to_string(send_option));
  // For a server network device the receive setting and the capacity are read from the dev.ini in
  // that device's folder; other types use the local file.
  const std::string registry =
      GetDeviceType(device) == kTypeServerNetwork
          ? paths::join(GetDevicePath(kTypeServerNetwork, device), "dev.ini")
          : local;
  WriteTraceLog(std::string(kInspect) + "[Dev.ini]=" + registry);
  const int32_t receive = form::GetIniInt("Configuration", "IFaxReceive", registry, 1);
  WriteTraceLog(std::string(kInspect) + "[SEND RESPONSE]=" + std::to_string(receive));
  int32_t h = 0;
  // Bit 4 of the send option must be clear. With SendOption 3 the test gives 0 and this branch is
  // taken; with 5 it gives 4 and the capacity comes from the registry alone, with automatic
  // destinations keeping their names.
  if (receive == 1 && (send_option & 4) == 0) {
    // From here on these destinations count as named ones: check_device_status tests the device,
    // the paper is chosen for it, and they can share a group with neighbours that already named
    // it.
    for (WorkItem& item : work)
      if (is_automatic(item.destination.device)) item.destination.device = device;
    // The model's capability file is preferred. No model name, or a capability of 0, falls back to
    // the CCCount of the registry chosen above.
    const std::string model = GetIniValue(device, "ModelName", local);
    if (!model.empty())
      h = form::GetIniInt("Capability", "pcsend_cc_max",
                          paths::join(form::GetDirectoryPath(), "dev_" + model + ".ini"), 0);
    if (model.empty() || h == 0) h = registry_capacity(registry);
  } else {
    h = registry_capacity(registry);
  }
  WriteTraceLog(std::string(kInspect) + "[CCCount]=" + std::to_string(h));
  // Keeps apart a configured 0 and a real capacity of 1. With h = 0, send_wide is false and
  // capacity.h becomes 1; start_group then ignores that 1 and reads the local dev.ini itself.
  capacity.send_wide = h != 0;
  capacity.h = usable_capacity(h);
}

// Besides its answer this changes shared data: it may lower the transmitting paper index, put a
// real device in place of automatic names in work, and fill capacity. Capacity stays as the caller
// set it unless exactly one device suits.
bool choose_devices(std::vector<WorkItem>& work, SendCapacity& capacity) {
  ProgramState& s = program_state();
  const std::string dev_ini = GetDevIniPath();
  const int32_t registered = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  const bool automatic_exists = std::any_of(work.begin(), work.end(), [](const WorkItem& item) {
    return is_automatic(item.destination.device);
  });
  // 2. Automatic destinations need a device that may be chosen.
  if (automatic_exists) {
    // The loop ends at the first device that is not free and has a positive priority; status and
    // paper are left to the inspection below.
    bool usable = false;
    for (int i = 1; i <= registered && !usable; ++i) {
      const std::string section = device_section(i);
      usable = device_int(section, "Type", 0, dev_ini) != kTypeFree &&
               device_int(section, "Priority", 0, dev_ini) > 0;
    }
    if (!usable) {
      no_equipment();
      return false;
    }
  }
  // 3. Which kinds of device the destinations use.
  bool local = false;
  bool other = false;
  // The conditional yields the variable itself, so each destination sets exactly one of the two
  // flags. Both can end up true in a mixed list.
  for (const WorkItem& item : work) {
    (is_local_type(device_int(item.destination.device, "Type", kTypeNone, dev_ini)) ? local : other) = true;
  }
  if (local) WriteTraceLog("There is an address which transmits with local device.");
  // With local destinations only, there is nothing to inspect: neither paper nor capacity is
  // touched here.
  if (!other) return true;
  WriteTraceLog("There is an address which transmits with Network device or auto device.");
  // 4. The inspection, lowering the paper while nothing suits.
  Inspection found;
  bool lowered = false;
  // Starting at paper index 2 with nothing suitable, the passes run at 2, 1 and 0 and then stop.
  // Another pass is made only while the count is 0, so found never mixes results of different
  // paper sizes. The lowered index stays in the shared state for the rest of the send.
  for (;;) {
    if (!inspect_devices(registered, dev_ini, automatic_exists, lowered, found)) return false;
    if (found.suitable > 0 || s.g_nTransmittingPaperSize <= 0) break;
    --s.g_nTransmittingPaperSize;
    lowered = true;
  }
  WriteTraceLog("The number of the equipment which suited = " + std::to_string(found.suitable));
  // 5-7. One device, several, none.
  if (found.suitable == 1) settle_single_device(found.device, work, capacity);
  // With named devices only, an inspection without a result does not end the send here;
  // check_device_status judges those devices one by one afterwards.
  if (found.suitable == 0 && automatic_exists) {
    no_equipment();
    return false;
  }
  return true;
}

// Runs after choose_devices so that a device put in place of an automatic name is tested as well.
// The variable tested remembers only the previous device: in the order A, A, B, A, device A is
// tested twice.
bool check_device_status(const std::vector<WorkItem>& work) {
  const std::string dev_ini = GetDevIniPath();
  std::string tested;
  for (const WorkItem& item : work) {
    const std::string& device = item.destination.device;
    if (is_automatic(device) || device == tested) continue;
    tested = device;
    // A device named for a destination must also report what to send with.
    if (!status_allows_sending(device_int(device, "Status", 0, dev_ini)) || !DeviceReportsCapability(device)) {
      no_equipment();
      return false;
    }
  }
  return true;
}

bool start_scheduler() {
  const std::string folder = form::GetZepDirectoryPath();
  const std::string hestor = paths::join(folder, "Hestor");
  // Checked before the start so that a missing program stops the send with a message to the user,
  // before any job is entered.
  if (!FileExists(hestor)) {
    WriteTraceLog("FAILURE- HESTOR.EXE is Started went wrong [HESTOR PATH]=" + hestor);
    ShowLabelMessage("Message56", "MessageCaption20", form::MessageIcon::Warning);
    return false;
  }
  // A scheduler that runs already ends its second start by itself.
  if (GetConfigurationInt("Hestor Of Transmission", 0) == 0)
    ShellProgram(hestor, {"-n"}, folder, ProgramKind::Service);
  EnterDirectoryPath();
  return true;
}

// ---- The entry loop ----------------------------------------------------------

class JobLoop {
 public:
  // Keeps references to work and capacity, so both must outlive the object; EnterJobs runs the
  // loop while they are still in scope. dev_ini_ has to be set before the search for local
  // devices, because the lambda reads it.
  JobLoop(const std::vector<WorkItem>& work, const SendCapacity& capacity)
      : work_(work), capacity_(capacity), state_(program_state()) {
    folder_ = StoreFolder(GetFaxDataFolder());
    dev_ini_ = GetDevIniPath();
    any_local_ = std::any_of(work.begin(), work.end(), [this](const WorkItem& item) {
      return is_local_type(device_int(item.destination.device, "Type", kTypeNone, dev_ini_));
    });
  }

  // Meant for one call per object: complete_, the group fields and outcome_ are not reset at the
  // start.
  EntryOutcome run();

 private:
  void run_entries();
  void make_waiting();
  bool make_jobs_waiting();
  // Next also covers a destination the store refused, so the loop goes on with the one after it.
  // The other three end the loop; Stop is reported as EntryEnd::Done, with the missing
  // destinations absent from the entered list.
  enum class Step { Next, Stop, CoverFailed, DocumentFailed };

  void start_group(std::size_t at, std::size_t run_end);
  void choose_paper_and_resolution(const std::string& device);
  Step enter(std::size_t at);
  Step make_image(int32_t rec_id, bool first_member);
  Step make_pages(std::size_t at, bool first_member);
  bool fit_document();
  Step fit_cover_sheet(std::size_t at);
  TempSendJobEntryRecord record_of(const Destination& destination, int rest) const;
  void free_unfinished();

  const std::vector<WorkItem>& work_;
  const SendCapacity& capacity_;
  ProgramState& state_;
  std::string folder_;
  std::string dev_ini_;
  bool any_local_ = false;
  int count_ = 0;  // destinations counted as entered, the pending ones included

  // The group in hand.
  bool broadcast_ = false;
  std::size_t group_end_ = 0;  // one past its last member
  // Goes from kNewGroup to the first member's record id once that member is entered, and back to
  // kNewGroup if the group is lost halfway.
  int32_t bc_id_ = kOutsideGroup;
  // Holds list indexes for the outcome, not record ids; the store finds a group's rows through
  // bc_id_.
  std::vector<int> pending_;   // members entered, the group not yet waiting
  int32_t single_id_ = 0;      // a single job entered, not yet complete
  // Runs parallel to complete_groups_: entry i of one belongs to entry i of the other. Both must
  // be extended and cleared together, since make_waiting picks the way to free an id by that flag.
  std::vector<int32_t> complete_;  // single jobs' and groups' ids, image made
  std::vector<bool> complete_groups_;
  // Working value for the group in hand. It is lowered to what the device can do, while the user's
  // choice in g_SendOption stays as it was.
  int resolution_ = 0;

  EntryOutcome outcome_;
};

// Steps both values down until the device accepts them, ending at index 0 at the latest. The
// lowered paper is also written to the shared index, so later groups start from it, whereas the
// resolution starts again from the user's option for each group.
void JobLoop::choose_paper_and_resolution(const std::string& device) {
  ProgramState& s = state_;
  resolution_ = s.g_SendOption.Resolution;
  // An automatic name has no device to ask yet, so the paper found by the inspection is taken over
  // as it is.
  if (is_automatic(device)) {
    s.g_nDestinationPaperSize = s.g_nTransmittingPaperSize;
    return;
  }
  int paper = s.g_nTransmittingPaperSize;
  while (!CheckDevicePaperSize(device, paper, dev_ini_) && paper > 0) {
    --paper;
    s.g_nTransmittingPaperSize = static_cast<int16_t>(paper);
  }
  s.g_nDestinationPaperSize = static_cast<int16_t>(paper);
  while (!CheckDeviceResolution(device, resolution_, dev_ini_) && resolution_ > 0) --resolution_;
}

// Cuts the next group out of the run that ends at run_end. With 11 destinations left and a
// capacity of 5, successive calls give groups of 5 and 5 and a single job for the last one.
void JobLoop::start_group(std::size_t at, std::size_t run_end) {
  // The capacity settled for a single device holds only if no destination uses a local device. The
  // registry value is raised to at least 1, since a group of 0 members would leave group_end_ at
  // its start and the outer loop would never advance.
  const int32_t h = capacity_.send_wide && !any_local_
                        ? capacity_.h
                        : usable_capacity(registry_capacity(dev_ini_));
  WriteTraceLog(std::string(kInfo) + "[CCCOUNT]=" + std::to_string(h));
  const std::size_t remaining = run_end - at;
  bc_id_ = kOutsideGroup;
  broadcast_ = false;
  if (remaining == 1 || work_.size() == 1) {
    WriteTraceLog(std::string(kInfo) + "Non BC");
    group_end_ = run_end;
  } else if (state_.g_CoverSheetSetting != kCoverPerDestination) {
    WriteTraceLog(std::string(kInfo) + "[BCCOUNT]=" + std::to_string(remaining));
    std::size_t members = remaining;
    if (static_cast<std::size_t>(h) < remaining) {
      WriteTraceLog(std::string(kInfo) + "BCCount Over");
      members = static_cast<std::size_t>(h);
      WriteTraceLog(std::string(kInfo) + "[REMAINDER COUNT]=" + std::to_string(remaining - members));
    } else {
      WriteTraceLog(std::string(kInfo) + "BCCount In");
    }
    // A capacity of 1 gives one member, which is entered as an ordinary job outside any group.
    broadcast_ = members > 1;
    bc_id_ = broadcast_ ? kNewGroup : kOutsideGroup;
    group_end_ = at + members;
    WriteTraceLog(std::string(kInfo) + "[CREATE SEND REST COUNT]=" + std::to_string(members - 1));
  } else {
    // A cover sheet for each destination: a job of its own each.
    group_end_ = run_end;
  }
  // One choice is enough for the whole group, because all destinations of a run name the same
  // device.
  choose_paper_and_resolution(work_[at].destination.device);
}

// Must be called after make_pages: a cover sheet that failed there has changed
// g_CoverSheetSetting, and the page count below depends on it. A document of 3 pages with a cover
// sheet is entered with 4 pages, without one with 3.
TempSendJobEntryRecord JobLoop::record_of(const Destination& d, int rest) const {
  TempSendJobEntryRecord record;
  // The store gets the whole structure, so every byte is given a value before the single fields
  // are filled.
  std::memset(&record, 0, sizeof record);
  SendJobEntryRecord& e = record.Entry;
  const int32_t pages = state_.g_CoverSheetSetting == kCoverNone ? state_.g_lTotalPages
                                                                  : state_.g_lTotalPages + 1;
  const int32_t type = device_int(d.device, "Type", kTypeNone, dev_ini_);
  put(e.JobId, "0");
  put(e.DRVName, "FaxDriver");
  put(e.DRVType, "0");
  put(e.PortId, "2");
  put(e.JobFile, "Send0000.tif");
  put(e.Pages, std::to_string(pages));
  put(e.EntryTime, "");
  put(e.EndTime, "");
  put(e.APName, "");
  put(e.OFName, "");
  put(e.ComName, state_.g_strComputerName);
  put(e.CSName, d.name.empty() ? d.company : d.name);
  // The prefix goes in front of the number first, and the PIN is then added around the result, so
  // in front of the prefix when the mode puts it first.
  put(e.CSNumber, AddPinCode(GetDialPrefix(d.prefix_kind) + d.number));
  put(e.CSSubAdr, "");
  put(e.CSPass, "");
  put(e.CSRemote, "");
  put(e.CSPages, "0");
  put(e.CSBps, "0");
  put(e.CSRetry, "0");
  put(e.CSDuration, "0");
  put(e.DelFlag, "0");
  // Members still to come after this one: a group of five gets 4, 3, 2, 1 and 0. A single job has
  // 0.
  put(e.RestRecCnt, std::to_string(rest));
  put(e.DeviceId, d.device == kRotationDevice ? "Auto" : d.device);
  // Automatic names have no section, read as kTypeNone and get "0" like the local devices.
  put(e.DeviceType, type == kTypeNetwork || type == kTypeServerNetwork ? "1" : "0");
  put(record.PaperSize, std::to_string(paper_bit(state_.g_nDestinationPaperSize)));
  put(record.Resolution, std::to_string(resolution_bit(resolution_)));
  return record;
}

// Works in two stages through two files: the paper size is fitted into resize, and the resolution
// is then converted from there into to_resolution. make_image takes only the second file, so both
// stages must succeed.
bool JobLoop::fit_document() {
  const WorkFiles& files = work_files();
  if (!FileChangeSuitableSize(files.resize, GetFaxDocumentPath(), state_.g_lTotalPages))
    return false;
  WriteTraceLog("Transmissing file's Resolution is " + std::to_string(resolution_));
  WriteTraceLog("[TRANSMISSING FILE PATH]=" + files.resize);
  WriteTraceLog("[TIFF FILE PATH]=" + files.to_resolution);
  return ConvertResolution(state_.g_SendOption.Quality, resolution_, files.resize,
                           files.to_resolution);
}

// Uses work files of its own, apart from those of fit_document, so the document already fitted for
// this destination stays intact until make_image joins the two.
JobLoop::Step JobLoop::fit_cover_sheet(std::size_t at) {
  const WorkFiles& files = work_files();
  const std::string cover = paths::join(state_.g_strCoverSheetPath, state_.g_strCoverSheetTiffName);
  // The renderer gets every destination of the send plus a position counted from 1, so index 2
  // becomes position 3 when each destination has its own sheet.
  std::vector<Destination> list;
  for (const WorkItem& item : work_) list.push_back(item.destination);
  // Per group the recipient is the first of the list (the renderer leaves
  // the recipient out when the list holds several).
  const int32_t position = state_.g_CoverSheetSetting == kCoverPerDestination
                               ? static_cast<int32_t>(at) + 1
                               : 1;
  if (!MakeCoverSheetTiff(list, position, cover, 1)) {
    WriteTraceLog("FAILURE- TIFF conversion of CoverSheet went wrong [PATH]=" + cover);
    return Step::CoverFailed;
  }
  // A renderer that failed switched the cover sheet off for this send.
  if (state_.g_CoverSheetSetting == kCoverNone) return Step::Next;
  if (!FileChangeSuitableSize(files.cross_resize, cover, 1)) return Step::CoverFailed;
  WriteTraceLog("Transmissing file's Resolution is " + std::to_string(resolution_));
  WriteTraceLog("[TRANSMISSING FILE PATH]=" + files.cross_resize);
  WriteTraceLog("[TIFF FILE PATH]=" + files.cross_to_resolution);
  if (!ConvertResolution(state_.g_SendOption.Quality, resolution_, files.cross_resize,
                         files.cross_to_resolution))
    return Step::CoverFailed;
  return Step::Next;
}

// The pages of the destination's image, made before its row: the row's
// page count is then what the image holds, also when the renderer failed and
// the send goes on without the cover page.
JobLoop::Step JobLoop::make_pages(std::size_t at, bool first_member) {
  // The document fitted to this destination's paper and resolution.
  if (state_.g_bTransmittingFile && !fit_document()) return Step::DocumentFailed;
  // Later members of a group name the first member's image.
  if (!first_member || state_.g_CoverSheetSetting == kCoverNone) return Step::Next;
  // Next does not prove that a cover sheet exists: a renderer that failed also gives Next, with
  // the setting switched to kCoverNone. Hence the second look at the setting below.
  const Step cover = fit_cover_sheet(at);
  if (cover != Step::Next) return cover;
  // A cover page to be sent alone that could not be made leaves nothing to send.
  if (state_.g_CoverSheetSetting == kCoverNone && !state_.g_bTransmittingFile) return Step::CoverFailed;
  return Step::Next;
}

// Joins the work files left by make_pages into the image named after rec_id. For a group that is
// the first member's record id, so the image can be found later through bc_id_.
JobLoop::Step JobLoop::make_image(int32_t rec_id, bool first_member) {
  const WorkFiles& files = work_files();
  const std::string image = GetSendTempTiffName(rec_id, GetFaxDataFolder());
  WriteTraceLog("[COVERSHEET RECIPIENTS]=" + std::to_string(state_.g_CoverSheetSetting));
  // Later members of a group name the first member's image.
  if (!first_member) return Step::Next;
  // A leftover image under this name must go first: the copy below refuses an existing target.
  if (!RemoveJobImage(image)) return Step::Stop;
  int32_t first = 0;
  int32_t second = 0;
  bool made = true;
  if (state_.g_CoverSheetSetting != kCoverNone) {
    // The cover sheet is merged before the document, and the document only if that succeeded.
    made = MergeTiffFile(files.cross_to_resolution, image, first, second) == 0;
    if (made && state_.g_bTransmittingFile)
      made = MergeTiffFile(files.to_resolution, image, first, second) == 0;
    // Removed whether or not the merge worked, since the next first member has its cover sheet
    // made anew.
    DeleteCoverSheetWorkFiles();
  } else if (state_.g_bTransmittingFile) {
    made = files::copy_file(files.to_resolution, image, files::IfTargetExists::Fail).ok();
    if (!made) WriteTraceLog("FAILURE- The job image could not be made [FILE PATH]=" + image);
  }
  if (!made) return Step::Stop;
  // Because the finished image is read-only, RemoveJobImage has to clear that attribute before it
  // deletes one.
  if (!SetFileAttributeChecked(image, form::kAttributeReadOnly)) return Step::Stop;
  return Step::Next;
}

// The order is fixed: pages first, because the row states their number; then the row, because the
// image's name contains the record id; then the rename and the image. Only after all of these does
// the job count as complete.
JobLoop::Step JobLoop::enter(std::size_t at) {
  const Destination& d = work_[at].destination;
  const int rest = broadcast_ ? static_cast<int>(group_end_ - at) - 1 : 0;
  WriteTraceLog(std::string(kInfo) + "[DEVICE ID]=" + d.device);
  WriteTraceLog(std::string(kInfo) + "[SEND REST COUNT]=" + std::to_string(rest));
  // True for every single job as well. It has to be kept in a variable, because bc_id_ changes
  // further down while the rename and the image still need the earlier answer.
  const bool first_member = !broadcast_ || bc_id_ == kNewGroup;
  const Step pages = make_pages(at, first_member);
  if (pages != Step::Next) return pages;
  const int32_t rec_id = EnterFaxTransmission(folder_, record_of(d, rest), bc_id_);
  if (rec_id == 0) {
    // Not entered. A later member's failure freed its group's rows: the
    // members entered so far count no more, and the rest start a new group.
    if (broadcast_ && bc_id_ > 0) {
      // Takes back the members counted so far. If index 2 of a group of five fails, indexes 3 and
      // 4 form the new group; their rest counts of 1 and 0 are still right, as they are reckoned
      // from group_end_.
      count_ -= static_cast<int>(pending_.size());
      pending_.clear();
      RemoveJobImage(GetSendTempTiffName(bc_id_, GetFaxDataFolder()));
      bc_id_ = kNewGroup;
    }
    return Step::Next;
  }
  if (broadcast_) {
    pending_.push_back(work_[at].list_index);
    if (first_member) bc_id_ = rec_id;
  } else {
    // Noted before the rename and the image are tried, so free_unfinished can give the row back if
    // one of them stops the send.
    single_id_ = rec_id;
  }
  if (first_member && RenameTempTiffFile(folder_, rec_id) != kStoreDone) return Step::Stop;
  const Step image = make_image(rec_id, first_member);
  if (image != Step::Next) return image;
  // Complete: a single job now, a group with its last member. They are made
  // waiting together at the end of the run.
  const bool last_member = !broadcast_ || at + 1 == group_end_;
  // Destinations are reported as entered only at this point. After a stop in the middle of a
  // group, none of its members appear in the outcome.
  if (last_member) {
    if (broadcast_) {
      complete_.push_back(bc_id_);
      complete_groups_.push_back(true);
      outcome_.entered.insert(outcome_.entered.end(), pending_.begin(), pending_.end());
      pending_.clear();
    } else {
      complete_.push_back(rec_id);
      complete_groups_.push_back(false);
      outcome_.entered.push_back(work_[at].list_index);
      single_id_ = 0;
    }
  }
  ++count_;
  WriteTraceLog("1 affair succeeded in facsimile transmission [SUCCESS COUNT]=" +
                std::to_string(count_));
  return Step::Next;
}

// Gives back only the job or group that was in hand when the loop stopped. Ids already in
// complete_ are left alone, and make_waiting still takes them over.
void JobLoop::free_unfinished() {
  if (single_id_ != 0) {
    FreeEnteredJob(folder_, single_id_);
    single_id_ = 0;
  }
  if (!pending_.empty() && bc_id_ > 0) {
    // The store takes a pointer, so it gets a copy; bc_id_ is still needed afterwards for the
    // image name and the trace lines.
    int32_t group = bc_id_;
    const int32_t result =
        form::call_store<decltype(&ZepTempRemakeRecord)>("ZepTempRemakeRecord", folder_.c_str(), &group);
    // The image is removed only once the rows are freed, because rows that remain still refer to
    // it.
    if (result == kStoreDone) {
      RemoveJobImage(GetSendTempTiffName(bc_id_, GetFaxDataFolder()));
      WriteTraceLog("The unfinished group is freed [BCID]=" + std::to_string(bc_id_));
    } else {
      WriteTraceLog("FAILURE- The unfinished group could not be freed [BCID]=" + std::to_string(bc_id_) +
                    " [RETURN VALUE]=" + std::to_string(result));
    }
    pending_.clear();
  }
}

// The complete jobs become waiting, all in one call, with the fax document
// under its sending name. A failure frees them: nothing waits, the document
// keeps its name.
void JobLoop::make_waiting() {
  // Nothing complete means nothing to send: the document keeps its name and sending_document stays
  // empty.
  if (complete_.empty()) return;
  // A stop leaves its destination, and those after it, not entered.
  const bool rest_kept = outcome_.entered.size() < work_.size();
  const std::string document = GetFaxDocumentPath();
  std::string sending;
  std::error_code ec;
  // The rename comes before the jobs are made waiting. If it fails, the jobs can still be freed,
  // and sending is cleared so that no rename back is tried.
  if (state_.g_bTransmittingFile && std::filesystem::exists(document, ec)) {
    sending = SendingDocumentPath(document, rest_kept, complete_.front());
    std::filesystem::rename(document, sending, ec);
    if (ec) {
      WriteTraceLog("FAILURE- The fax document could not be renamed [FILE PATH]=" + sending);
      sending.clear();
    }
  }
  // After a failed rename ec is set and the store is not called at all; the code below then frees
  // the jobs.
  const bool waiting = !ec && make_jobs_waiting();
  if (waiting) {
    outcome_.sending_document = sending;
    return;
  }
  if (!sending.empty()) {
    std::filesystem::rename(sending, document, ec);
    if (ec) WriteTraceLog("FAILURE- The fax document could not be renamed back [FILE PATH]=" + sending);
  }
  // Single jobs and groups are freed by different store calls, chosen by the flag at the same
  // index.
  for (std::size_t i = 0; i < complete_.size(); ++i) {
    int32_t id = complete_[i];
    if (!complete_groups_[i]) {
      FreeEnteredJob(folder_, id);
    } else if (form::call_store<decltype(&ZepTempRemakeRecord)>("ZepTempRemakeRecord", folder_.c_str(), &id) ==
               kStoreDone) {
      RemoveJobImage(GetSendTempTiffName(complete_[i], GetFaxDataFolder()));
    } else {
      WriteTraceLog("FAILURE- The unfinished group could not be freed [BCID]=" + std::to_string(complete_[i]));
    }
  }
  complete_.clear();
  complete_groups_.clear();
  // The caller is to see that nothing was entered. The end code set by run_entries is left
  // unchanged.
  outcome_.entered.clear();
}

// Needs at least one id, since the failure trace reads the first; make_waiting returns early on an
// empty list. Each try passes the full list again.
bool JobLoop::make_jobs_waiting() {
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    const int32_t result = form::call_store<decltype(&ZepTempWaitReadyJobs)>(
        "ZepTempWaitReadyJobs", folder_.c_str(), complete_.data(), static_cast<int32_t>(complete_.size()));
    if (result == kStoreDone) {
      for (const int32_t id : complete_)
        WriteTraceLog("It succeeded in conversion of status [RECORD ID]=" + std::to_string(id));
      return true;
    }
    WriteTraceLog("FAILURE- Conversion of status went wrong [RECORED ID]=" + std::to_string(complete_.front()));
    if (attempt < kTries) {
      WriteTraceLog("Retried");
      pause_between_tries();
    }
  }
  return false;
}

// make_waiting follows even when the entries stopped early, so jobs completed before the stop are
// still sent.
EntryOutcome JobLoop::run() {
  run_entries();
  make_waiting();
  return outcome_;
}

// All three loops share the index at: the innermost moves it on, and the outer ones continue from
// where the group or run ended.
void JobLoop::run_entries() {
  std::size_t at = 0;
  while (at < work_.size()) {
    // A run of destinations of one device.
    std::size_t run_end = at;
    // Only neighbours form a run. The device order A, A, B, A gives three runs, and the last A
    // does not join the first group.
    while (run_end < work_.size() && work_[run_end].destination.device == work_[at].destination.device)
      ++run_end;
    while (at < run_end) {
      start_group(at, run_end);
      for (; at < group_end_; ++at) {
        const Step step = enter(at);
        if (step == Step::Next) continue;
        free_unfinished();
        // A plain Stop ends as Done; the caller learns from the entered list which destinations
        // are left.
        outcome_.end = step == Step::CoverFailed     ? EntryEnd::CoverSheetFailed
                       : step == Step::DocumentFailed ? EntryEnd::DocumentFailed
                                                      : EntryEnd::Done;
        return;
      }
    }
  }
}

}  // namespace

// An empty folder stays empty; adding the slash would turn it into the root directory.
std::string StoreFolder(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Returns true when there is nothing to remove. The link itself is examined rather than its
// target, so a link that points nowhere is found and deleted too.
bool RemoveJobImage(const std::string& image) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(image, ec))) return true;
  // make_image leaves its images read-only, so the attribute is cleared before the deletion.
  files::set_read_only(image, false);
  if (files::delete_file(image).ok()) return true;
  WriteTraceLog("FAILURE- An old job image could not be removed [FILE PATH]=" + image);
  return false;
}

// Returns the record id, or 0 once all tries have failed. A positive id decides: it is accepted
// even if the call reported an error.
int32_t EnterFaxTransmission(const std::string& folder, const TempSendJobEntryRecord& record,
                             int32_t bc_id) {
  EnterDirectoryPath();
  const SendJobEntryRecord& e = record.Entry;
  const auto field = [](std::span<const char> f) { return std::string(text::read_padded_field(f)); };
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    WriteTraceLog("FAX TRANSMISSION");
    WriteTraceLog("[FAX Paramerter]");
    WriteTraceLog("Name=" + field(e.CSName));
    // The number may contain the PIN added by record_of, so only the masked form goes into the
    // log.
    WriteTraceLog("Fax Number=" + mask_pin(field(e.CSNumber)));
    WriteTraceLog("DeviceId=" + field(e.DeviceId));
    WriteTraceLog("DeviceType=" + field(e.DeviceType));
    WriteTraceLog("PaperSize=" + field(record.PaperSize));
    WriteTraceLog("Resolution=" + field(record.Resolution));
    // Set back to 0 for each try, so a positive value can only come from the call just made.
    int32_t rec_id = 0;
    int32_t queued = 0;
    const int32_t result =
        form::call_store<EntryFn>("FaxTransmission_Entry_T", folder.c_str(), &record, bc_id, &rec_id, &queued);
    if (result == 0 && rec_id > 0) {
      WriteTraceLog("facsimile succeeded in the entry [RECORD ID]=" + std::to_string(rec_id));
      return rec_id;
    }
    WriteTraceLog("FALIURE- facsimile transmission went wrong [RETURN VALUE]=" + std::to_string(result));
    // The row was made before the call failed (its count): it is the job,
    // and another try would make a second one.
    if (rec_id > 0) {
      WriteTraceLog("facsimile succeeded in the entry [RECORD ID]=" + std::to_string(rec_id));
      return rec_id;
    }
    if (attempt < kTries) {
      WriteTraceLog("FAX is retried");
      pause_between_tries();
    }
  }
  // A member that cannot be entered gives up its whole group. enter relies on this when it gets 0:
  // it forgets its pending members and starts a new group.
  if (bc_id != kOutsideGroup) {
    int32_t group = bc_id;
    form::call_store<decltype(&ZepTempRemakeRecord)>("ZepTempRemakeRecord", folder.c_str(), &group);
  }
  WriteTraceLog("FALIURE- facsimile transmission went wrong");
  return 0;
}

namespace {

// One call of the store on a record id, tried three times 500 ms apart; true
// when it answered done. Its trace lines name the step.
template <typename Fn>
bool store_call_with_retries(const char* name, const std::string& folder, int32_t rec_id,
                             const std::string& done_line, const std::string& failed_line) {
  // The store gets a fresh copy of the id on each try, so a value it writes there affects neither
  // the next try nor the trace lines.
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    int32_t id = rec_id;
    if (form::call_store<Fn>(name, folder.c_str(), &id) == kStoreDone) {
      WriteTraceLog(done_line + std::to_string(rec_id));
      return true;
    }
    WriteTraceLog(failed_line + std::to_string(rec_id));
    if (attempt < kTries) {
      WriteTraceLog("Retried");
      pause_between_tries();
    }
  }
  return false;
}

}  // namespace

// enter compares the result with kStoreDone, so the 1 returned for success has to match that
// constant. After the last failed try the record is handed to ZepTempRemakeRecord before 0 is
// returned.
int32_t RenameTempTiffFile(const std::string& folder, int32_t rec_id) {
  if (store_call_with_retries<RecIdFn>("ZepTempTiffFileRename", folder, rec_id,
                              "Renaming succeeded in the entry [RECORD ID]=",
                              "FAILURE- Renaming went wrong [RECORD ID]="))
    return 1;
  int32_t id = rec_id;
  form::call_store<decltype(&ZepTempRemakeRecord)>("ZepTempRemakeRecord", folder.c_str(), &id);
  WriteTraceLog("FALIURE- Renaming went wrong");
  return 0;
}

bool FreeEnteredJob(const std::string& folder, int32_t rec_id) {
  // The lambda is one attempt with its own copy of the id and its own trace line, so it can be run
  // again unchanged after the image is gone.
  const auto freed = [&] {
    int32_t id = rec_id;
    const int32_t result =
        form::call_store<decltype(&ZepTempDelSendRecord)>("ZepTempDelSendRecord", folder.c_str(), &id);
    if (result == kStoreDone) return true;
    WriteTraceLog("FAILURE- The unfinished job could not be freed [RECORD ID]=" + std::to_string(rec_id) +
                  " [RETURN VALUE]=" + std::to_string(result));
    return false;
  };
  // The store keeps a row whose image it could not delete, and a full folder
  // refuses the row's change: the image goes first (which also gives the
  // folder room), then the row once more.
  if (!freed()) {
    // The result of the removal is not looked at; the second attempt on the row decides.
    RemoveJobImage(GetSendTempTiffName(rec_id, folder));
    if (!freed()) return false;
  }
  WriteTraceLog("The unfinished job is freed [RECORD ID]=" + std::to_string(rec_id));
  return true;
}

// For fax.tif and record 42 this gives fax.tif.rest.42 when destinations remain, otherwise
// fax.tif.sending.42. FinishSendingDocument cuts the name at ".rest.", so the two must be changed
// together.
std::string SendingDocumentPath(const std::string& document, bool rest_kept, int32_t rec_id) {
  return document + (rest_kept ? ".rest." : ".sending.") + std::to_string(rec_id);
}

// An empty name means no document was renamed, which counts as success. rest_kept must have the
// value the name was built with, since it decides between restoring the document and deleting it.
bool FinishSendingDocument(const std::string& sending_document, bool rest_kept) {
  if (sending_document.empty()) return true;
  std::error_code ec;
  if (rest_kept) {
    // The search runs from the end, so an earlier ".rest." in the folder or file name is kept.
    const std::string document = sending_document.substr(0, sending_document.rfind(".rest."));
    std::filesystem::rename(sending_document, document, ec);
  } else {
    files::set_read_only(sending_document, false);
    // The outcome of the deletion is turned into an error code so that both branches end in the
    // same check below.
    ec = files::delete_file(sending_document).ok() ? std::error_code{}
                                                   : std::make_error_code(std::errc::io_error);
  }
  if (!ec) return true;
  WriteTraceLog("FAILURE- The fax document could not be settled [FILE PATH]=" + sending_document);
  return false;
}

// The number is filled up to five digits: 42 gives S_TMP00042.tif. Larger ids simply make the name
// longer, and the buffer holds any 32-bit value.
std::string GetSendTempTiffName(int32_t rec_id, const std::string& folder) {
  char name[32];
  std::snprintf(name, sizeof name, "S_TMP%05d.tif", static_cast<int>(rec_id));
  return paths::join(folder, name);
}

// Kinds other than "1", "2" and "3" give an empty prefix, so the number is dialled without one.
std::string GetDialPrefix(const std::string& kind) {
  const char* key = kind == "1" ? "localghassinno" : kind == "2" ? "longghassinno"
                                                   : kind == "3" ? "nhassinno" : nullptr;
  return key == nullptr ? "" : GetIniValue("Environment", key, form::GetSettingFilePath());
}

namespace {

// [Environment] "PinCodeflg": one default, 1, for the dial string and the
// device check alike.
int32_t pin_mode() {
  return form::GetIniInt("Environment", "PinCodeflg", form::GetSettingFilePath(), 1);
}

// This switch comes before the mode: while it is off, neither the dial string nor the device check
// considers pin_mode.
bool pin_switched_on() { return GetConfigurationInt("PinCode", 0) != 0; }

}  // namespace

std::string AddPinCode(const std::string& number) {
  if (!pin_switched_on()) return number;
  // The options dialog keeps the PIN sealed; a clear one of an older file
  // reads as it is.
  const std::string pin = SecretCodec(form::GetSettingPath())
                              .Reveal(form::GetIniString("Environment", "PinCode", form::GetSettingFilePath(), ""));
  // With PIN 1234 and number 555, mode 1 gives P1234N555 and mode 2 gives 555P1234N. Any other
  // mode leaves the number without a PIN.
  switch (pin_mode()) {
    case 1:
      return "P" + pin + "N" + number;
    case 2:
      return number + "P" + pin + "N";
    default:
      return number;
  }
}

// Works on both forms AddPinCode builds: P1234N555 becomes P********N555, and 555P1234N becomes
// 555P********N. The fixed row of stars does not show the PIN's length, and without a closing N
// everything after the P is hidden.
std::string mask_pin(const std::string& dial) {
  const std::size_t start = dial.find('P');
  if (start == std::string::npos) return dial;
  const std::size_t end = dial.find('N', start + 1);
  if (end == std::string::npos) return dial.substr(0, start + 1) + "********";
  return dial.substr(0, start + 1) + "********" + dial.substr(end);
}

// Only network devices are asked whether they take a PIN, and only when one would be sent. Bit 2
// of SendOption must be set: 6 passes, 4 does not.
bool CheckDeviceSendOption(const std::string& section, const std::string& dev_ini) {
  const int32_t type = device_int(section, "Type", 0, dev_ini);
  if (type != kTypeNetwork && type != kTypeServerNetwork) return true;
  if (!pin_switched_on() || pin_mode() == 0) return true;
  return (device_int(section, "SendOption", 0, dev_ini) & 2) != 0;
}

bool CheckServerVersion(const std::string& section, const std::string& fax_data_folder) {
  const std::string device_folder = GetDevicePath(GetDeviceType(section), section);
  const std::string local =
      GetIniValue("Configuration", "Version", paths::join(fax_data_folder, "dev.ini"));
  // Without a device folder the server version is empty, which mismatches any local version that
  // is not.
  const std::string server =
      device_folder.empty() ? ""
                            : GetIniValue("Configuration", "Version", paths::join(device_folder, "dev.ini"));
  if (local == server) return true;
  WriteTraceLog("FAILURE- A version is mismatching [LOCAL VERSION]=" + local +
                " [SERVER VERSION]=" + server);
  ShowLabelMessage("Message75", "MessageCaption9", form::MessageIcon::Warning);
  return false;
}

// Two passes in a fixed order: names without a usable device first become the default name, and
// the second pass then replaces every default name. A destination whose device was removed thus
// gets the configured default device, or kPriorityDevice if none is configured.
void ResolveDeviceNames(std::vector<WorkItem>& work) {
  const std::string dev_ini = GetDevIniPath();
  for (WorkItem& item : work) {
    std::string& device = item.destination.device;
    if (device == kDefaultDevice || device == kPriorityDevice) continue;
    const int32_t type = device_int(device, "Type", kTypeNone, dev_ini);
    if (type == kTypeFree || type == kTypeNone) device = kDefaultDevice;
  }
  const std::string default_device = GetIniValue("Default", "DeviceId", dev_ini);
  for (WorkItem& item : work)
    if (item.destination.device == kDefaultDevice)
      item.destination.device = default_device.empty() ? kPriorityDevice : default_device;
}

// choose_devices must come first, because it can replace names in work that the later checks read.
// The scheduler is started only after the devices have passed, and the server versions are
// compared last. The first failure ends the sequence.
bool CheckDevicesAndScheduler(std::vector<WorkItem>& work, SendCapacity& capacity) {
  if (!choose_devices(work, capacity)) return false;
  if (!check_device_status(work)) return false;
  if (!start_scheduler()) return false;
  const std::string fax_data = GetFaxDataFolder();
  std::string tested;
  for (const WorkItem& item : work) {
    const std::string& device = item.destination.device;
    // Names that are still automatic have no device folder to compare with, and repeated
    // neighbours are checked once.
    if (!is_section(device) || device == tested) continue;
    tested = device;
    if (!CheckServerVersion(device, fax_data)) return false;
  }
  return true;
}

EntryOutcome EnterJobs(const std::vector<WorkItem>& work, const SendCapacity& capacity) {
  // The loop's methods read the paths from work_files(), so the names must be set before it runs.
  SetWorkFileNames();
  JobLoop loop(work, capacity);
  return loop.run();
}

// The library's answer is not passed on, so a caller cannot tell from here whether the call
// succeeded.
void SetTempEntryEvent() {
  const std::string settings = form::GetSettingPath();
  form::trebon_library().call<EventFn, int32_t>("ZepSetTempEntryEvent", TREBON_NOT_FOUND,
                                                settings.c_str());
}

}  // namespace zep::tollan
