// Record dumps of the debug log: the rendering of the library's own records
// (the list query, accounts, devices, address books, fax logs and share
// information) after a record's header, for the record kinds 100 to 191.
//
// A dump always starts with the record's pointer ("pQuery = 0012FF40").
// Only when the Debug mask has kMaskRecordFields do the fields follow, in the
// order and with the labels the log has always shown; a record with a list
// writes its head line ending in the list's count, then one line per element
// indented by 12 blanks. Every dump ends with CR LF.
//
// Secrets never reach the log: every password field is written as
// "********" (the account password, the PC-send password of a device, and
// the device parameters that hold passwords: 3, 5 and 6).
//
// Callers: render_record (debug_log.cpp) for the dump kinds. Stateless.
// The record must hold as many elements as its count says; a negative count
// renders no element.
#pragma once

#include <cstdint>
#include <string>

namespace zep::quorrel {

// The text every password field shows in the log.
inline constexpr const char* kMaskedSecret = "********";

// True for the kinds rendered here.
bool is_record_dump_kind(int32_t kind);

// Appends the dump of `record` (not null) of a dump kind; `mask` is the Debug
// mask, whose kMaskRecordFields bit adds the fields.
void append_record_dump(std::string& out, int32_t kind, const void* record, int32_t mask);

// The 32-bit form in which the log shows a pointer ("%08X"): the low half of
// the address, as the system's 32-bit callers always saw it.
uint32_t pointer_word(const void* pointer);

}  // namespace zep::quorrel
