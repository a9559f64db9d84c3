// Accounts: the Account table of Quorrel.mdb. An account has a login name, a
// password kept only as its unsalted MD5 digest (32 lowercase hexadecimal
// digits, the stored format), an administrator flag, its settings, the ids of
// its four fax logs and of its address book, and its share settings (those
// are share_info's).
//
// What it owns: nothing between calls. Every operation holds the account
// session bits (0x01) around its table work; the add gives them back before
// it makes the account's fax logs and book (their operations take their own
// bits) and takes them again to link them.
//
// Invariants:
//   - An account exists with its four logs and its book, or not at all: an
//     add that cannot make or link one of them removes what it made.
//   - Only a 32-digit digest is stored as pass or compared with it; a stored
//     pass that is empty, Null or shorter never matches.
//   - Names compare without regard to case, as the table's unique index does.
//   - The plain password never reaches the log.
//
// Callers: the account exports (exports_account.cpp); share_info for the
// privileged-caller rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

int32_t AccountGetList(const char* name, const char* pass, QUORREL_ACNTLIST* list, const QUORREL_QUERY* query);
int32_t AccountAdd(int32_t type, const char* name, const QUORREL_ACNTPARAM* param);
int32_t AccountDelete(int32_t id);
int32_t AccountSetInfo(int32_t id, const QUORREL_ACNTPARAM* param);
int32_t AccountGenPass(char* buffer);
int32_t AccountCheckPass(const char* name, const char* pass, QUORREL_ACNTINFO* info);

// The stored form of a password: 32 lowercase hexadecimal digits of its MD5
// digest; nullopt when the digest cannot be made.
std::optional<std::string> password_digest(std::string_view password);
// Whether the stored pass matches the digest (its first 32 characters).
bool password_matches(std::string_view stored, std::string_view digest);

// True in the process that started the device engine.
bool in_engine_owner_process();

}  // namespace zep::quorrel
