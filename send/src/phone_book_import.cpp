// The send panel's import of the registered devices' phone books into the
// address database (see frm_send_panel.h). The files, the lines and the
// merge are the address book's (zep/addressbook/device_phone_book.h); the
// panel adds its own asking of the devices, its traces, its boxes and its
// work file "temp_DevPhoneNet.csv" in the settings folder.
//
// Mode 0 (start-up) first asks the devices: the directly connected one
// writes DevPhone.csv through Trebon (CreateDevFile, with its retries), the
// sharing service is woken by its UpdateAdr event (tried again every 200 ms,
// 21 calls at most, when retryEvent is 1). In debug mode, and in mode 1 (the
// phone-book menu's refresh), the files are read as they lie.
#include <chrono>
#include <thread>

#include "zep/addressbook/device_phone_book.h"
#include "zep/addressbook/services.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/trebon.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

constexpr int kEventCalls = 21;
constexpr std::chrono::milliseconds kEventPause{200};

using EventFn = int32_t (*)(const char*);

// The address book's label of VessikLabel.ini in the program folder.
std::string address_book_label(const char* key) {
  return form::GetIniString("PhoneLabelName", key, paths::join(form::GetDirectoryPath(), "VessikLabel.ini"), "");
}

}  // namespace

void SendPanel::GetDevicePhoneStart(int mode, int retry_event) {
  // 1-3. The files of the registered devices, in their order.
  const addressbook::PhoneBookFiles files = addressbook::ListPhoneBookFiles();
  if (files.paths.empty()) return;
  // 4. Fresh phone books from the devices.
  if (mode == kPhoneBookAskDevices) {
    if (files.connected_device && !form::IsDebugMode()) {
      if (!CreateDevFile()) ShowLabelMessage("Message25", "MessageCaption7", form::MessageIcon::Warning);
      WriteTraceLog("[GetDevicePhoneStart] [CALL=CreateDevFile()]");
    }
    if (files.network_device && !form::IsDebugMode()) {
      const std::string setting_folder = form::GetSettingPath();
      for (int call = 1; call <= kEventCalls; ++call) {
        const int32_t code = form::trebon_library().call<EventFn, int32_t>(
            "ZepSetUpdateAdrEvent", TREBON_NOT_FOUND, setting_folder.c_str());
        WriteTraceLog("[GetDevicePhoneStart] [CALL=ZepSetUpdateAdrEvent()]=" + std::to_string(code));
        if (code == 0 || retry_event != 1 || call == kEventCalls) break;
        std::this_thread::sleep_for(kEventPause);
      }
    }
  }
  // 5. Every file until the book is full.
  for (const std::string& path : files.paths)
    if (GetDevPhoneData(path) == 1) break;
}

int32_t SendPanel::GetDevPhoneData(const std::string& path) {
  WriteTraceLog("Get device phonebook [GetDevPhoneData]=" + path);
  const std::string work_file = paths::join(form::GetSettingPath(), kPhoneBookWorkFile);
  if (!addressbook::CopyToWorkFile(path, work_file)) return 0;
  WriteTraceLog("Get device phonebook [FILE NAME]=" + work_file);
  addressbook::PhoneBookHooks hooks;
  hooks.quiet = true;
  hooks.lookup_failed = [](int16_t) {
    ShowMessage(GetLanguageText("Message11") + "\r\n" + GetLanguageText("Message13"), "MessageCaption13",
                form::MessageIcon::Warning);
  };
  hooks.book_full = [] {
    form::show_message({.text = address_book_label("name1350"),
                        .caption = address_book_label("name1037"),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok});
  };
  hooks.not_stored = [] { ShowLabelMessage("Message11", "FormCaption", form::MessageIcon::Warning); };
  const addressbook::PhoneBookRead read = addressbook::MergePhoneBookLines(
      addressbook::split_phone_book_lines(addressbook::read_work_file(work_file)), hooks);
  DeleteFileIfExists(work_file);
  return read == addressbook::PhoneBookRead::BookFull ? 1 : 0;
}

}  // namespace zep::tollan
