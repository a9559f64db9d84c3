// Where an attachment of a polled mail is saved: the file name made safe and
// the full path made to fit the 260-byte path field of the attachment list.
//
// The name comes from the mail, so it is hostile until cleaned: only its base
// name counts (after the last "/" or "\"), control characters become "_",
// leading dots go and runs of dots shrink to one (no "..", no hidden file),
// and an empty result becomes "attachment". A name without any "." then gets
// ".tif" (fax devices send their images unnamed or without an extension).
// Attempt n > 0 adds "_n" before the extension, so an existing file is never
// replaced; free_attempt finds an attempt whose name is free in a few looks
// however many names of the form are taken. The name is cut, at a UTF-8 character boundary and keeping its
// extension where it can, so that folder + "/" + name holds at most 259 bytes.
// Called by the polling loop; pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zep::osprel {

std::string safe_attachment_name(std::string_view mail_name);

// The path for attempt `attempt` (0 first), or nullopt when even a short name
// cannot fit beside the folder.
std::optional<std::string> attachment_path(std::string_view folder, std::string_view safe_name,
                                           int attempt);

// An attempt from `from` on that `taken` says is free: `from` itself when it
// is, else found by steps that double until one is free, then by halving the
// range between the last taken and that free one. A run of n taken names
// costs about 2 log2 n looks instead of n. The result follows a taken
// attempt; a gap further down may stay unused. nullopt when the numbers run
// out (past about a billion).
std::optional<int> free_attempt(int from, const std::function<bool(int)>& taken);

}  // namespace zep::osprel
