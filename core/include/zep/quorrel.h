// The exports of Quorrel.so, the fax core library, and its result codes.
//
// Every export returns a signed 32-bit value: 0 (or a positive id or count)
// for success, a negative code below for failure. When the shared
// configuration block could not be made at load, every export answers
// kQuorrelNotLoaded, except QuorrelUtyDebugLog, for which a log without
// settings is a record not wanted (0). No exception leaves an export.
//
// Callers bind the library at run time by its absolute path in the Directory
// Path and look the exports up by name; this header gives their C types and
// the records they exchange (quorrel_records.h).
#pragma once

#include <cstdint>

#include "zep/quorrel_config.h"
#include "zep/quorrel_records.h"

#define QUORREL_API extern "C" __attribute__((visibility("default")))

// The exports of each family, with their records.
#include "zep/quorrel_cover_render.h"
#include "zep/quorrel_date_text.h"
#include "zep/quorrel_device.h"
#include "zep/quorrel_entry.h"
#include "zep/quorrel_faxlog.h"
#include "zep/quorrel_print.h"
#include "zep/quorrel_routing.h"
// Accounts and share information, address books, cover templates, mail.
#include "zep/quorrel_account.h"
#include "zep/quorrel_address.h"
#include "zep/quorrel_cover.h"
#include "zep/quorrel_mail.h"

namespace zep::quorrel {

inline constexpr int32_t kQuorrelOk = 0;
// The shared block cannot be made (the library does not load).
inline constexpr int32_t kQuorrelNotLoaded = -1;
// Busy: the database session or a semaphore was not had in time.
inline constexpr int32_t kQuorrelBusy = -6;
// No account has the name, or the password does not match.
inline constexpr int32_t kQuorrelNoAccount = -2;
// The fax log, or its account, named by an entry operation has no row.
inline constexpr int32_t kQuorrelNoFaxLog = -3;
// The account name is taken.
inline constexpr int32_t kQuorrelNameTaken = -5;
// The device limit "DeviceMax" is reached.
inline constexpr int32_t kQuorrelDeviceLimit = -7;
// A refused argument (0 or NULL, a sort code outside its table) or an
// error of the database engine.
inline constexpr int32_t kQuorrelBadArgument = -8;
// Not supported, a refused cancel, or no driver for the device type.
inline constexpr int32_t kQuorrelNotSupported = -9;
// The named account is not an administrator.
inline constexpr int32_t kQuorrelNotAdministrator = -11;
// A statement or table cannot be opened or updated (in the share exports,
// any database error).
inline constexpr int32_t kQuorrelTableNotOpened = -12;

}  // namespace zep::quorrel

// Copies the configuration record of the shared block into *pCfgInfo.
// 0 copied; -8 pCfgInfo is NULL; -1 the library did not load.
QUORREL_API int32_t QuorrelUtyGetCfg(QUORREL_CFGINFO* pCfgInfo);

// Writes one record into the debug log Quorrel.log: a header with the time,
// `result`, the process and the thread, then `text` (or nothing for NULL),
// then `data` rendered by the record kind in the low byte of `flags` (bits 8
// to 31 are the category, tested against the Debug mask); `count` is how many
// values or bytes the kind renders. Every process writes the same file, one
// whole record at a time.
// 0 written, or not wanted (mask, category, unknown kind, no shared block, a
// file that cannot be opened); -6 the writer lock was not had within "Debug
// Log Semaphore Timer" (the record is lost).
QUORREL_API int32_t QuorrelUtyDebugLog(int32_t flags, const char* text, int32_t result,
                                       const void* data, uint32_t count);
