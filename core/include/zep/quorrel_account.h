// The account and share-information exports of Quorrel.so: the Account table
// of Quorrel.mdb, one row per user of the fax system, with its login name, a
// password kept only as a digest, its settings, the ids of its four fax logs
// and its address book, and its share settings.
//
// Results: 0, or a new id or a count, for success; -2 no account has the
// name or the password does not match; -5 the name is taken; -6 the database
// session was not had within "DB Semaphore Timer"; -8 a missing argument, a
// bad sort code, a digest that cannot be made or an engine error; -11 the
// named account is not an administrator; -12 the table cannot be opened or
// updated (in the share exports, every database error); -1 the library did
// not load.
//
// Private fields (the fax-log and address-book ids) are filled only for a
// privileged caller: one in the process that started the device engine, or
// one that named an administrator with the right password.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// Every account (or the one key[0] = 1 selects) in the query's order. With
// pname and ppass both given (and outside the engine owner process) they must
// name an administrator. With pAcntList NULL, or a query whose num is 0: the
// number of accounts.
QUORREL_API int32_t QuorrelAccountGetList(const char* pname, const char* ppass, QUORREL_ACNTLIST* pAcntList,
                                          const QUORREL_QUERY* pQuery);
// A new account with its four fax logs and its address book, all or nothing;
// the result is its id. pAcntParam->pass must not begin with "*".
QUORREL_API int32_t QuorrelAccountAdd(int32_t type, const char* pname, const QUORREL_ACNTPARAM* pAcntParam);
// Deletes the account with its fax logs and address book.
QUORREL_API int32_t QuorrelAccountDelete(int32_t id);
// Rewrites the settings of account `id` (0: changes none); a pass that begins
// with "*" keeps the stored password.
QUORREL_API int32_t QuorrelAccountSetInfo(int32_t id, const QUORREL_ACNTPARAM* pAcntParam);
// Eight random characters of A-Z a-z 0-9 "_" and a zero into buffer (at
// least 9 bytes).
QUORREL_API int32_t QuorrelAccountGenPass(char* buffer);
// Looks the name up and, when ppass is given, checks the password; fills the
// account.
QUORREL_API int32_t QuorrelAccountCheckPass(const char* pname, const char* ppass, QUORREL_ACNTINFO* pAcntInfo);

// The share settings of an account; fax_data comes back as a full path below
// the shared-folders root ("QUORREL Shared Folders Root Path").
QUORREL_API int32_t QuorrelShareGetInfo(int32_t account_id, QUORREL_SHAREINFO* pShareInfo);
// Stores the share settings as given.
QUORREL_API int32_t QuorrelShareSetInfo(int32_t account_id, const QUORREL_SHAREINFO* pShareInfo);
