// The address registration of network scanners: Kettram answers a scanner's
// request for this PC's entry in its address book (name, key, address, the
// LPD port, the login and folder the scanner offers) with the 512-byte
// AddressInfoRecord that AddressInformationGet fills from Hestor.cfg
// [Address Information] and [Network Scanner].
//
// start() is the start part of the scan settings' reload: it checks the
// switch, fills empty entries from the user and computer names when asked to
// (ZepNsSet.cfg [environment] says which entries the scanners show and how
// many bytes of each), checks that the shown entries are complete, and starts
// Kettram with the group, lease and port. stop() ends it. Both run on the
// window thread; the program keeps the running flag.
//
// AddressInformationGet runs on Kettram's thread and only reads settings and
// the interface table. It answers for the one AddressRegistration of the
// process; while that object goes away no answer is in progress (the answer
// and the destructor take one lock), and without one the callback answers -1.
// The Pass Word goes into the record, which the scanner needs, and into no
// log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "zep/scheduler/kettram_binding.h"
#include "zep/scheduler/scheduler_host.h"

namespace zep::scheduler {

// Results of start().
inline constexpr int32_t kRegistrationStarted = 0;
inline constexpr int32_t kRegistrationNotStarted = -1;  // not wanted, entries incomplete, Kettram not bound
inline constexpr int32_t kRegistrationRefused = -2;     // NS_autoreg_initialize did not answer 1
// stop() without Kettram bound.
inline constexpr int32_t kRegistrationNotBound = -1;

// AddressInfoRecord: text fields are cut at a character boundary and carry
// no terminator when they fill their field; everything else is zero.
#pragma pack(push, 1)
struct AddressInfoRecord {
  char dest_name[40];
  char key_name[20];
  char search_word[20];
  uint8_t address[4];  // this PC's IPv4 address, network byte order
  uint8_t format;
  uint8_t original_mode;
  uint8_t resolution;
  uint8_t protocol;
  uint8_t lpd_port[2];  // network byte order
  char login_name[60];
  char password[60];
  char directory[64];
  uint8_t reserved1[6];
  char dest_name_hk[15];
  uint8_t reserved2[217];
};
#pragma pack(pop)
static_assert(sizeof(AddressInfoRecord) == KETTRAM_RECORD_SIZE);
static_assert(offsetof(AddressInfoRecord, key_name) == 40);
static_assert(offsetof(AddressInfoRecord, search_word) == 60);
static_assert(offsetof(AddressInfoRecord, address) == 80);
static_assert(offsetof(AddressInfoRecord, format) == 84);
static_assert(offsetof(AddressInfoRecord, protocol) == 87);
static_assert(offsetof(AddressInfoRecord, lpd_port) == 88);
static_assert(offsetof(AddressInfoRecord, login_name) == 90);
static_assert(offsetof(AddressInfoRecord, password) == 150);
static_assert(offsetof(AddressInfoRecord, directory) == 210);
static_assert(offsetof(AddressInfoRecord, dest_name_hk) == 280);
static_assert(offsetof(AddressInfoRecord, reserved2) == 295);

// Where the automatic filling takes this PC's names from: the system's
// user and computer names unless told otherwise (the tests give their own).
struct PcNames {
  std::function<std::string()> user_name;
  std::function<std::string()> computer_name;
};

class AddressRegistration {
 public:
  AddressRegistration(SchedulerHost& host, const KettramBinding& kettram, PcNames names = {});
  ~AddressRegistration();
  AddressRegistration(const AddressRegistration&) = delete;
  AddressRegistration& operator=(const AddressRegistration&) = delete;

  // The start part of ScannerDataReload: kRegistrationStarted,
  // kRegistrationNotStarted or kRegistrationRefused.
  int32_t start();
  // AddressRegistrationStop: NS_autoreg_terminate's result; 0 when "Scanner
  // Address Reg Flag" is 0; kRegistrationNotBound.
  int32_t stop();
  // AddressInformationGet's work: fills `record` for the scanner at
  // `scanner_address` and gives this PC's address (both in network byte
  // order); 0.
  int32_t answer(AddressInfoRecord& record, uint32_t scanner_address, uint32_t& local_address);

 private:
  SchedulerHost& host_;
  const KettramBinding& kettram_;
  PcNames names_;
};

}  // namespace zep::scheduler

// The callback handed to NS_autoreg_initialize (KettramAddressCallback): 0,
// or -1 when no AddressRegistration exists or an argument is null.
extern "C" int32_t AddressInformationGet(void* record, uint32_t scanner_address, uint32_t* local_address);
