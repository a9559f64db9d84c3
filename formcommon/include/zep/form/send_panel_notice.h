// The notice a form program gives the send program's main window: a key
// press posted to the form window captioned as the send program's label
// file names it (Language.ini [NorbelLabelName] "FormCaption" in the
// Directory Path). F7 tells it that the cover sheets changed (the cover-sheet
// editor), F8 that the address book changed (the address book, and the send
// program's answer).
//
// Callers: the address book and the cover-sheet editor, on their UI thread.
// The post does not wait: the caller never learns what the send program did.
#pragma once

#include <cstdint>

namespace zep::form {

inline constexpr uint32_t kVirtualKeyF7 = 0x76;
inline constexpr uint32_t kVirtualKeyF8 = 0x77;

// Posts WM_KEYDOWN with `virtual_key` (lParam 1) to the send program's main
// window. False when the caption is not set or no such window is listed
// (nothing is posted).
bool PostKeyToSendPanel(uint32_t virtual_key);

}  // namespace zep::form
