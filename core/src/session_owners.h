// The system session bits of the shared block and the record of who holds
// each of them ("%s QUORREL Session Owners" beside the block): the only code
// that writes either. The session layer (db_session.cpp) calls it under the
// database flag mutex for the system level of a grant, a give-back and the
// clearing of bits whose holder ended.
//
// Ordering rule. A process can die between any two writes, and the flag
// mutex it held then turns abandoned, so the next taker goes on from whatever
// was written. Every write is therefore ordered so that what a dead writer
// leaves can be repaired:
//   - taking bits: the owner is written first, the bit after it. A dead taker
//     leaves at worst an owner whose bit is clear, which means nothing (the
//     next grant of that bit writes over it).
//   - giving back and clearing: the bit is cleared first, the owner forgotten
//     after it. A dead writer leaves at worst the same harmless owner.
//   - a set bit whose recorded owner is 0 or no longer lives is free: the next
//     taker clears it. A record made anew means that no holder lives (each
//     keeps it open), so every set bit is free then.
// A grant is refused when the record cannot be had, so that no bit is ever
// set without its owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zep/quorrel_config.h"

namespace zep::quorrel {

// The name of the owners record with the object prefix.
std::string session_owners_name(std::string_view prefix);

// The system bits now (every process together).
int32_t system_session_bits(QUORREL_SHAREMEM& block);

// Opens the record (kept open by this process from then on) and clears the
// system bits of holders that ended; `own_bits`, held by this process, stay.
// Answers the system bits left, or nullopt when the record cannot be had.
std::optional<int32_t> clear_ended_holders(QUORREL_SHAREMEM& block, int32_t own_bits);

// Records this process as the owner of `bits`, then adds them to the system
// bits. The record is open (clear_ended_holders answered).
void take_system_bits(QUORREL_SHAREMEM& block, int32_t bits);

// Removes `bits` from the system bits, then forgets their owners.
void give_back_system_bits(QUORREL_SHAREMEM& block, int32_t bits);

// Closes this process's handle of the record (it holds no bits then).
void close_session_owners();

}  // namespace zep::quorrel
