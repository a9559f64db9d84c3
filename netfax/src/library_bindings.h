// The five libraries Wyvel does its network work through, bound at load from
// their Directory Path and never linked: Pardell (LPR transfer, reachability
// ping), Sorvin (LPD receive service), Gavrin (mail sending, greeting test),
// Osprel (mailbox polling) and Ferrad (SNMP). Pardell, Gavrin and Ferrad are
// required; without Sorvin or Osprel their wrappers answer a failure.
//
// The bindings are made once by the library's load and released at its
// unload; between the two they do not change, so the wrappers read them
// without a lock. Every call to an outside entry goes through one wrapper here,
// which frames it with "--> " and "<-- " log lines. Mailbox polls are
// serialised by the polling lock, held for the whole OsprelPolling call.
#pragma once

#include <cstdint>
#include <string>

#include "zep/lpr_records.h"
#include "zep/mail/gavrin.h"
#include "zep/mail/osprel.h"

namespace zep::wyvel {

// LoadFerrad's results.
inline constexpr int32_t kFerradLoadFailed = -100;
inline constexpr int32_t kFerradOpenExMissing = -101;
inline constexpr int32_t kFerradExecMissing = -102;
inline constexpr int32_t kFerradCloseMissing = -103;
inline constexpr int32_t kFerradGetDevListMissing = -104;
inline constexpr int32_t kFerradPeekDevListMissing = -105;

// Answer of a wrapper whose optional library is not bound.
inline constexpr int32_t kEntryNotBound = -1;

// The folders the libraries are bound from ("Directory Path" of zep_subkey
// for Pardell, Sorvin, Gavrin and Osprel; of fax_subkey for Ferrad).
struct BindingFolders {
  std::string libraries;
  std::string fax;
};

// Binds in the order Pardell, Sorvin, Gavrin, Osprel, Ferrad; true when
// Pardell, Gavrin and Ferrad were bound (the library may then load).
bool load_libraries(const BindingFolders& folders);
// Releases Ferrad, Osprel, Gavrin, Sorvin, Pardell, in that order.
void free_libraries();

// The single steps, each 0 when the library and all its entries were found.
int32_t LoadPardell(const std::string& folder);
int32_t LoadSorvin(const std::string& folder);
int32_t LoadGavrin(const std::string& folder);
int32_t LoadOsprel(const std::string& folder);
int32_t LoadFerrad(const std::string& folder);
void FreePardell();
void FreeSorvin();
void FreeGavrin();
void FreeOsprel();
void FreeFerrad();

// Wrappers: the start line, the call, the end line with the entry's result.
// The LPR job and received-file records are the shared ones of zep/lpr_records.h.
int32_t CallPardellTransfer(const LprJobRecord* job, const LprControlSlot* controls, const LprTagRecord* tags);
int32_t CallZepPingSender(const char* address, int32_t timeout_ms, int32_t count);
int32_t CallSorvinStart(int32_t tcp_port, const char* folder, LprReceiveCallback callback);
int32_t CallSorvinEnd();
int32_t CallOsprelPolling(const OsprelParam* param, const char* save_folder, OsprelCallback callback,
                          intptr_t context);
int32_t CallGavrinTransfer(const GavrinServer* server, const GavrinMail* mail, const GavrinHeader* headers);
int32_t CallGavrinConnectTest(const GavrinServer* server, int32_t timeout_ms, char* reply, int32_t reply_size);

// The Ferrad entries, for the SNMP access (their records are Ferrad's).
struct FerradEntries {
  void* open_ex = nullptr;
  void* exec_snmp = nullptr;
  void* close = nullptr;
  void* get_dev_list = nullptr;
  void* peek_dev_list = nullptr;
};
const FerradEntries& ferrad_entries();

// The server text a mail wrapper passes on: the part before the first '#'.
// The caller's text is never cut in place (other threads may read it).
std::string server_without_suffix(const char* server);

}  // namespace zep::wyvel
