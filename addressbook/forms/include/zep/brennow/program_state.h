// Program-wide state of the address book: what the main window hands to its
// modal dialogs before it shows them and reads back when they have closed.
// One process, one GUI thread: plain globals, touched only on that thread.
#pragma once

#include <cstdint>

namespace zep::brennow {

// The person the entry dialog edits: 0 for a new one; after a save, the id
// (tourokuid) it saved.
inline int32_t g_lngTourokuId = 0;

// The group (foldaid 202-301) the main window shows, else 0. A new person
// saved by the entry dialog joins it. The main window's code calls it
// g_intGroupFoldaId; both names are this one variable.
inline int16_t g_intCurrentGroupId = 0;
inline int16_t& g_intGroupFoldaId = g_intCurrentGroupId;

// -1 when the last modal dialog was cancelled or closed without saving; a
// command that opens such a dialog sets it to 0 first.
inline int16_t g_intCancelFlag = 0;

}  // namespace zep::brennow
