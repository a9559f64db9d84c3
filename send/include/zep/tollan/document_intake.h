// The document intake by printing (DocumentFileOpen of the send panel, in
// document_intake.cpp) and its lock with a time-out.
#pragma once

#include <cstdint>
#include <string>

namespace zep::tollan {

// Takes the named lock, waiting up to Norbel.cfg "TIFFFILE TIME OUT" ms
// (30000); an empty name is replaced by "OBJECT NAME" (written back). The
// handle, or 0: held elsewhere for the whole wait (silent), or an error of
// the image library ("Message36" with the error icon).
int32_t GetTiffLockTimeout(std::string& name);
// The user's documents folder with a trailing "/", or "".
std::string GetDocumentsFolder();

}  // namespace zep::tollan
