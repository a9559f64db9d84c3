// Job entry and device checks: the second half of the send command. It
// settles each destination's device, checks the devices, makes sure the
// scheduler runs, then enters one queued send job per destination into the
// job record store Smarel.so (T_TmpLog of SndRavelle.mdb), the destinations
// of one device grouped into broadcast jobs that share one image, and wakes
// the scheduler through its TempEntry event (Trebon.so).
//
// Life of a job row as the entry drives it:
//   pages made                the document fitted to the destination, and
//                             for a single job or a group's first member its
//                             cover page rendered and fitted, so that the
//                             row's Pages is what its image will hold (a
//                             renderer that failed leaves the page out; a
//                             cover page to be sent alone that failed enters
//                             nothing)
//   FaxTransmission_Entry_T   entered (Status 3), BcId: 0 single, -1 starts a
//                             group (the row's BcId becomes its own id), or
//                             the group's id for its later members
//   ZepTempTiffFileRename     own image name S_TMP<id>.tif (single jobs and a
//                             group's first member)
//   image written             cover page and document pages merged into the
//                             image, marked read-only
//   ZepTempWaitReadyJobs      once every job of the send is in (or the run
//                             stopped): all its complete jobs waiting
//                             (Status 1) in one transaction, a group's
//                             members together
// Only waiting rows are taken by the scheduler, so it never sees part of a
// broadcast, nor part of a send. While its jobs are made waiting the fax
// document is renamed to its sending name (SendingDocumentPath), and only
// afterwards deleted (every destination entered) or named back (some left
// for a second send): a send killed on the way leaves either nothing waiting
// and the document kept, or everything waiting and the document under its
// sending name, which the next start settles (killed_send.h). A run that
// stops frees the job or group it was making (ZepTempDelSendRecord for a
// single job, ZepTempRemakeRecord for a group), so nothing stays entered
// and counted; those destinations count as not entered. A free the store refuses is traced with its answer,
// the image deleted and the free tried once more; what stays entered, and
// what a killed run left, the next start frees (killed_send.h). A new image file is made fresh: whatever an earlier,
// freed row with the same id left under its name is removed first.
//
// Every store call is tried three times 500 ms apart. An entry whose row was
// made although the call then failed (its id is set) is taken as it is, so a
// retry never makes a second job.
//
// Callers: the send command (send_command.cpp), UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/job_entry_records.h"
#include "zep/tollan/destination.h"

namespace zep::tollan {

class SendPanel;

// A destination of the work list and its position in the send list.
struct WorkItem {
  Destination destination;
  int list_index = 0;
};

// ---- Store calls, with their retries --------------------------------------
// What a store call answers when it is done.
inline constexpr int32_t kStoreDone = 1;
// The store's folder argument: `folder` with a separator at its end.
std::string StoreFolder(const std::string& folder);
// The new record id, or 0 after three failed tries (then, for a later member
// of a group, the group's rows entered so far are freed).
int32_t EnterFaxTransmission(const std::string& folder, const TempSendJobEntryRecord& record,
                             int32_t bc_id);
// 1 done, 0 failed three times (the rows of that id are then freed).
int32_t RenameTempTiffFile(const std::string& folder, int32_t rec_id);
// Frees an entered job that will not be made waiting (ZepTempDelSendRecord).
// A free the store refuses is traced with its answer; the image is then
// deleted and the row freed once more. False when it stays entered.
bool FreeEnteredJob(const std::string& folder, int32_t rec_id);
// The job image: <fax data folder>/S_TMP<id, five digits at least>.tif.
std::string GetSendTempTiffName(int32_t rec_id, const std::string& folder);
// Deletes a job image (read-only as it is made), so that an image a freed row
// of the same id left behind lends no pages to a new one; true when none is
// left. A file that stays is traced.
bool RemoveJobImage(const std::string& image);

// ---- Dial string ------------------------------------------------------------
// The prefix of kind "1", "2" or "3" (Norbel.cfg [Environment]
// "localghassinno", "longghassinno", "nhassinno"); "" for any other kind.
std::string GetDialPrefix(const std::string& kind);
// The number with the PIN when Norbel.cfg [Configuration] "PinCode" is not 0:
// [Environment] "PinCodeflg" (1 when missing) 1 "P<PIN>N<number>", 2
// "<number>P<PIN>N", 0 or any other value the number alone. The stored PIN
// is sealed (zep/secret_codec.h) and revealed here.
std::string AddPinCode(const std::string& number);
// A dial string with its PIN written as "********", for trace lines.
std::string mask_pin(const std::string& dial);

// ---- Devices ----------------------------------------------------------------
// A device that takes a PIN, or no PIN is dialled.
bool CheckDeviceSendOption(const std::string& section, const std::string& dev_ini);
// The server's dev.ini "Version" equals the local one ("Message75" when not).
bool CheckServerVersion(const std::string& section, const std::string& fax_data_folder);

// The broadcast capacity the device choice fixed for the whole send.
struct SendCapacity {
  bool send_wide = false;
  int32_t h = 0;
};

// Step 12 of the send: "Default" and missing sections resolved.
void ResolveDeviceNames(std::vector<WorkItem>& work);
// Step 15 of the send, before the entry: the device choice and inspection,
// the devices' status, the scheduler's start and the servers' versions.
// False ends the send (its message has been shown).
bool CheckDevicesAndScheduler(std::vector<WorkItem>& work, SendCapacity& capacity);

// ---- The entry ----------------------------------------------------------------
enum class EntryEnd { Done, CoverSheetFailed, DocumentFailed };
struct EntryOutcome {
  EntryEnd end = EntryEnd::Done;
  // Positions in the send list of the destinations whose jobs wait.
  std::vector<int> entered;
  // The fax document under its sending name while the waiting jobs' send is
  // finished; empty when there is none (nothing waits, or no document).
  std::string sending_document;
};
EntryOutcome EnterJobs(const std::vector<WorkItem>& work, const SendCapacity& capacity);

// The name of the fax document `document` while the jobs of its send, one
// of them `rec_id`, are made waiting: "<document>.sending.<id>" when the
// document goes afterwards, "<document>.rest.<id>" when it stays for
// destinations of the send that were not entered.
std::string SendingDocumentPath(const std::string& document, bool rest_kept, int32_t rec_id);
// The end of a send whose jobs wait: the document under its sending name is
// deleted, or (rest_kept) named back. False, traced, when that failed.
bool FinishSendingDocument(const std::string& sending_document, bool rest_kept);

// Wakes the scheduler's delivery thread (Trebon's ZepSetTempEntryEvent).
void SetTempEntryEvent();

}  // namespace zep::tollan
