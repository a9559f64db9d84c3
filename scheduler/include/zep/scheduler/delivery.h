// The delivery thread: moves the queued send jobs that the send program enters
// into T_TmpLog of the local send journal to devices chosen from dev.ini,
// creates their send rows in the chosen device's data folder, copies the page
// file beside them and signals the party that sends for that kind of device
// (the poll command for the directly connected device, the sharing library's
// StartSend event for a network-direct one).
//
// One delivery thread per process. The window thread starts it with
// ZepDeliveryCreate (the table, the main window for the poll command, the
// retry period in ms) and stops it with ZepDeliveryClose; the thread wakes on
// the TempEntry event that the send and journal programs set, or on its own
// retry timer. It is the only thread of the scheduler that calls the job store.
//
// The other entries are the thread's steps, declared here so that tests can
// drive each of them on their own; they need a bound job store (a running
// thread, or ZepDeliveryBindStore) where they call it.
#pragma once

#include <cstdint>

#include "zep/job_entry_records.h"
#include "zep/job_param_records.h"
#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr int32_t kDeliveryOk = 0;
inline constexpr int32_t kDeliveryFailed = -1;
inline constexpr int32_t kDeliveryAlreadyRunning = -2;

// ZepDeliveryGetDevice: no usable device (the record's DeviceId becomes
// "Device00"), or only busy devices fit.
inline constexpr int32_t kNoUsableDevice = -1;
inline constexpr int32_t kOnlyBusyDevices = -2;

// Requests of ZepDeliveryExecute: waiting jobs, jobs cancelled while queued,
// and their recovery forms for rows that a pass ended on a store error left
// taken (Status 2 and 12); the thread runs those once after UM_START.
inline constexpr int32_t kRequestWaiting = 0;
inline constexpr int32_t kRequestRecoverWaiting = 1;
inline constexpr int32_t kRequestCancelled = 10;
inline constexpr int32_t kRequestRecoverCancelled = 11;

// ErrCodes a pass gives: every fitting device busy (the row waits again), no
// usable device, a job cancelled while queued, a send row not created.
inline constexpr int16_t kErrDevicesBusy = 128;
inline constexpr int32_t kErrNoDevice = -17;
inline constexpr int32_t kErrCancelled = 1040;
inline constexpr int16_t kErrNotCreated = -1;

// dev.ini Type values.
inline constexpr int32_t kDeviceDirect = 0;
inline constexpr int32_t kDeviceNetwork = 1;
inline constexpr int32_t kDeviceServerDirect = 2;
inline constexpr int32_t kDeviceServerNetwork = 3;
inline constexpr int32_t kDeviceFreeSlot = 99;

// The window command that tells the poll a send is due.
inline constexpr uint16_t kCommandPoll = 768;

// Pause between two tries of a job-store call; the tests shorten it.
inline constexpr uint32_t kStoreRetryPauseMs = 500;
inline constexpr int kStoreTries = 20;

}  // namespace zep::scheduler

// One candidate device. In-process only: text fields are zero-padded.
struct DeliveryDeviceRecord {
  char DeviceId[16];  // dev.ini section ("Device01".."Device99") or the requested name
  int32_t Type;
  char Port[128];
  int32_t PaperSize;   // bit mask; all bits for a named device
  int32_t Resolution;  // bit mask; all bits for a named device
  int32_t Status;      // dev.ini Status at the time of the choice
  int32_t Priority;
  int32_t TULKParameterSupport;
  int32_t SendOption;
  char Path[260];  // data folder of the job: the Fax Data Path, or "\\a.b.c.d\share$"
  char ServerDeviceId[16];
};

// 0 started, kDeliveryAlreadyRunning, or kDeliveryFailed.
int32_t ZepDeliveryCreate(ZEP_SYSTEM_TABLE* table, uint32_t window, int32_t period_ms);
// 0 stopped (or none ran), kDeliveryFailed.
int32_t ZepDeliveryClose(ZEP_SYSTEM_TABLE* table);
// The logged post to a thread: 0 posted, -1 not.
int32_t ZepDeliveryThreadPost(ZEP_SYSTEM_TABLE* table, uint32_t thread_id, uint32_t message, uint64_t wparam,
                              int64_t lparam);

// One delivery pass (a kRequest... value): 0 when it emptied its queue, -1
// when it stopped early; `more` 1 only when every fitting device was busy.
int32_t ZepDeliveryExecute(ZEP_SYSTEM_TABLE* table, int32_t request, int32_t* more);
// The device for a job (0, kNoUsableDevice, kOnlyBusyDevices); `device`
// comes in with the requested DeviceId ("Auto", "Priority" or a section).
int32_t ZepDeliveryGetDevice(ZEP_SYSTEM_TABLE* table, const char* data_path, const char* dev_ini,
                             int32_t paper, int32_t resolution, DeliveryDeviceRecord* device);
// The candidate list of `count` slots for `requested`. 0.
int32_t ZepDeliverySetDevInfo(ZEP_SYSTEM_TABLE* table, const char* data_path, const char* dev_ini,
                              const char* requested, int32_t count, DeliveryDeviceRecord* list);
// The server's own section of a Type 2 or 3 device (0), -1 for other types.
int32_t ZepDeliveryGetServerDeviceId(ZEP_SYSTEM_TABLE* table, DeliveryDeviceRecord* device);
// The send-job entry record of a queued job for `device`. 0.
int32_t ZepDeliveryTmpToOut(ZEP_SYSTEM_TABLE* table, const char* data_path, const DeliveryDeviceRecord* device,
                            const QueuedJobParamRecord* queued, SendJobEntryRecord* entry);
// The page copy of a queued job to "SND%05d.tif" of `rec_id` in the device's folder. 0 or -1.
int32_t ZepDeliveryFileRename(ZEP_SYSTEM_TABLE* table, const char* data_path, const DeliveryDeviceRecord* device,
                              const QueuedJobParamRecord* queued, int32_t rec_id);

// Binds the job store as ZepDeliveryCreate does, for callers that drive the
// steps without the thread (0 or -1); ZepDeliveryClose frees it.
int32_t ZepDeliveryBindStore(ZEP_SYSTEM_TABLE* table);
// Test-only: the pause between store tries (kStoreRetryPauseMs unless set),
// and the milliseconds the store wrapper has slept in all.
void ZepDeliverySetRetryPause(uint32_t pause_ms);
uint64_t ZepDeliveryRetrySleptMs();
// Test-only: how long ZepDeliveryClose waits for the thread (60 s unless set).
void ZepDeliverySetCloseWait(uint32_t wait_ms);
