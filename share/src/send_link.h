// The link between a fax-core send entry and its job row: the entry's
// cover_title carries the row's identity,
//
//   bytes 0 to 9    the row's RecId, "%10d" (right-aligned, blank-filled)
//   bytes 10 to 25  the row's ComName, its 16 bytes as the store holds them
//   bytes 26 on     zero
//
// and the one cut of a computer name to the 16-byte ComName field, so that a
// long host name still matches the entries and rows it made.
// Callers: the send step and CorrinSendLogDelete. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/job_param_records.h"
#include "zep/quorrel.h"

namespace zep::corrin {

inline constexpr std::size_t kLinkComNameAt = 10;
inline constexpr std::size_t kComNameSize = 16;

// Writes the link of `job` into `title` (zeroed first).
void write_link(char (&title)[128], const SendJobParamRecord& job);

// The RecId of a link: bytes 0 to 9 read as a number (leading blanks and a
// sign allowed); 0 when they hold none.
int32_t linked_rec_id(const char (&title)[128]);

// The ComName of a link, as its 16 bytes (for a record field) or as text up
// to the first zero.
void copy_linked_com_name(const char (&title)[128], char (&com_name)[kComNameSize]);
std::string linked_com_name(const char (&title)[128]);

// A computer name as the 16-byte ComName field holds it.
std::string as_com_name(std::string_view name);

}  // namespace zep::corrin
