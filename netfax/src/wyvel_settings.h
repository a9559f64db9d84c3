// Wyvel's variant of the settings chain: BravCtrl.cfg is always read beside
// Wyvel's own module (never beside the program, and no "<module>" form), and
// its [initialization] key names the HKEY_LOCAL_MACHINE subkey to read.
//
// Callers: the log (Debug Log Path), the library bindings (Directory Path of
// zep_subkey and fax_subkey) and the product list (ifax.ini of fax_subkey).
#pragma once

#include <string>

namespace zep::wyvel {

// True when the subkey opens; the value (when present and it fits) is copied
// into `buffer` (260 bytes), otherwise the buffer is left as it was.
bool cfg_subkey_value(const char* key, const char* value_name, char* buffer);
// "Directory Path" of the key's subkey, or "" when there is none.
std::string directory_path(const char* key);

}  // namespace zep::wyvel
