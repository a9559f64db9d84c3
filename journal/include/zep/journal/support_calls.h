// The journal's five calls of the support library Trebon.so, bound by name
// at the first call from the Directory Path. A library that cannot be bound
// answers TREBON_NOT_FOUND: the events stay unset, the document manager counts
// as not registered and the host has no address.
#pragma once

#include <cstdint>
#include <string>

namespace zep::journal {

int32_t ZepSetUpdateLogEvent(const std::string& setting_folder);
int32_t ZepSetTempEntryEvent(const std::string& setting_folder);
int32_t ZepSetStartSendEvent(const std::string& setting_folder);
int32_t ZepCheckBrindonReg(const std::string& program_folder);
// `address` holds 32 bytes; the text found stands in it, zero-terminated.
int32_t ZepGetIPAddress(const std::string& host, char* address);

// The MD5 digest of `text` as Fennick.so gives it (32 characters), or "" when
// the library cannot be bound.
std::string password_digest(const std::string& text);

}  // namespace zep::journal
