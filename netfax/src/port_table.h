// The per-port tables of the network fax-control library: 256 port records
// (FaxNetJmng) and 256 job channel records (FaxNetInfo), each keyed by the
// exact port text, and the two process-wide locks.
//
// Locks, always taken in this order (each recursive for its holder):
//   data_lock()  channels' status records and job work; the table slots
//   (the mailbox polling lock of the bindings)
//   post_lock()  thread posts, the job accounting, every status callback
// Records live from the port's start to its end; FaxCtrlEnd frees them only
// after the port's threads have ended, so a thread never outlives its record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zep/faxctrl.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"

namespace zep::wyvel {

inline constexpr int kTableSlots = 256;
inline constexpr int32_t kDefaultMaxJobs = 3;
inline constexpr int32_t kDefaultMaxDestinations = 50;

std::recursive_mutex& data_lock();
std::recursive_mutex& post_lock();

// One destination of a channel's current mail job.
struct Destination {
  char pending[4] = {};   // first four characters of trap_jobid, zero once the result arrived
  int32_t result = -13;
  int32_t pages = 0;
  char fax_number[128] = {};
};

struct SnmpReadState;

struct FaxNetJmng {
  char port[256] = {};
  int32_t last_job_id = 0;
  int32_t jobs_in_use = 0;
  int32_t max_jobs = 0;
  int32_t destinations_in_use = 0;
  int32_t max_destinations = 0;
  int32_t polling_channel = 0;
  int32_t closing = 0;
  char szMailID[128] = {};
  int32_t dwSendTimeOutCounter = 0;
  std::vector<uint8_t> param_copy;  // the port's FaxCtrl_DevParam, 272 + 256 x max(param_num, 1) bytes
  bool trap_service_started = false;
  std::shared_ptr<SnmpReadState> snmp;  // the SNMP reads of the port (snmp_access.h)

  FaxCtrl_DevParam* param() { return reinterpret_cast<FaxCtrl_DevParam*>(param_copy.data()); }
};

// A thread of a channel: the std::thread and the id its messages go to.
struct ChannelThread {
  std::thread thread;
  zep::messages::ThreadId id = 0;
};

struct FaxNetInfo {
  char port[256] = {};
  int32_t CTNo = 0;
  int32_t job_destinations = 0;
  int32_t device_job_number = 0;
  int32_t repeated_numbers = 0;
  ChannelThread control;
  ChannelThread status_thread;  // channel 1 only
  zep::Event handshake;  // manual reset; valid while a caller waits
  FaxCtrl_DevParam* param = nullptr;
  FaxCtrl_NotifyStatus callback = nullptr;
  std::vector<uint8_t> request;  // the FaxCtrl_SendData waiting for this channel
  FaxCtrl_Status status{};
  FaxCtrl_Status last_reported{};
  uint64_t confirmation_deadline = 0;  // 64-bit tick
  int32_t last_result = 0;
  int32_t closing = 0;
  bool connected = false;
  bool holds_slot = false;  // the job counts in the port's jobs and destinations in use
  int32_t nOppositeMax = 0;
  std::vector<Destination> szOpposite_addr;
};

// Mode 0 finds, 1 finds or creates, 2 frees (then null).
enum class TableMode { kFind = 0, kCreate = 1, kFree = 2 };
FaxNetJmng* FaxCtrlFaxNetJmng(const char* port, TableMode mode);
// The first port whose device address (its text before '#') is `address`.
// Caller holds the data lock while it uses the record.
FaxNetJmng* port_of_device(const std::string& address);
// kFind: by CTNo (by_job_number false) or by device job number; kCreate:
// `count` channels 1..count with room for `max_destinations`, returns the first;
// kFree: every channel of the port.
FaxNetInfo* FaxCtrlFaxNetInfo(const char* port, TableMode mode, bool by_job_number, int32_t value,
                              int32_t max_destinations = 0);
// The channel whose control thread is the calling thread, or null.
FaxNetInfo* channel_of_current_thread();

// A numbered parameter of the port's block as text ("" beyond param_num).
std::string param_text(const FaxCtrl_DevParam* param, int index);
// Parameters 7, 9, 10, 11, 30: 0, empty or no digits select the default.
int32_t param_positive(const FaxCtrl_DevParam* param, int index, int32_t fallback);
// Parameters 22, 23, 24, 28, 29: only an empty text selects the default.
int32_t param_number(const FaxCtrl_DevParam* param, int index, int32_t fallback);

// 0 when some started port's parameter 0 equals `address` (ignoring case).
int32_t FaxCtrlIFaxAccount(const char* address);

// Frees a job's place in its port's accounting once: jobs and destinations in
// use go down, the request copy goes. A second call does nothing. Caller holds
// the data lock.
void release_job_slot(FaxNetJmng& port, FaxNetInfo& channel);

// Busy flag transitions that keep the mailbox flag (32) apart.
int32_t with_busy(int32_t status);
int32_t without_busy(int32_t status);

}  // namespace zep::wyvel
