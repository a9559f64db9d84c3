// Calls of Trebon.so and Fennick.so by name (see support_calls.h).
#include "zep/journal/support_calls.h"

#include "zep/fennick.h"
#include "zep/form/bound_libraries.h"
#include "zep/trebon.h"

namespace zep::journal {

namespace {

using FolderCall = int32_t (*)(const char*);

// Common path of the four calls below that take just a folder. The function is found by its name
// at run time, so the compiler cannot check that its signature matches FolderCall.
int32_t folder_call(std::string_view name, const std::string& folder) {
  return form::trebon_library().call<FolderCall, int32_t>(name, TREBON_NOT_FOUND, folder.c_str());
}

}  // namespace

int32_t ZepSetUpdateLogEvent(const std::string& setting_folder) {
  return folder_call("ZepSetUpdateLogEvent", setting_folder);
}
int32_t ZepSetTempEntryEvent(const std::string& setting_folder) {
  return folder_call("ZepSetTempEntryEvent", setting_folder);
}
int32_t ZepSetStartSendEvent(const std::string& setting_folder) {
  return folder_call("ZepSetStartSendEvent", setting_folder);
}
int32_t ZepCheckBrindonReg(const std::string& program_folder) {
  return folder_call("ZepCheckBrindonReg", program_folder);
}

// No buffer length is passed on, so the caller must provide room for whatever the library writes
// to address.
int32_t ZepGetIPAddress(const std::string& host, char* address) {
  using Call = int32_t (*)(const char*, char*);
  return form::trebon_library().call<Call, int32_t>("ZepGetIPAddress", TREBON_NOT_FOUND,
                                                    host.c_str(), address);
}

std::string password_digest(const std::string& text) {
  using Call = int32_t (*)(const char*, char*);
  char digest[32];
  // Bytes the library does not write stay blanks rather than undefined.
  std::fill(std::begin(digest), std::end(digest), ' ');
  if (form::fennick_library().call<Call, int32_t>("Fennick", FENNICK_FAILED, text.c_str(), digest) !=
      FENNICK_OK)
    return {};
  // The explicit size gives 32 characters even if a zero byte is among them; an empty result
  // therefore means failure.
  return std::string(digest, sizeof digest);
}

}  // namespace zep::journal
