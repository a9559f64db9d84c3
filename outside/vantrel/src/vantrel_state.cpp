// The device-control library's table and send work record (see
// vantrel_state.h), and the fill of the table fields the builder leaves to
// this library.
#include "zep/vantrel_state.h"

#include <string>

#include "zep/hestor_cfg.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::vantrel {
namespace {

namespace hc = zep::hestor_cfg;

constexpr uint16_t kPollPeriod = 1;        // the scheduler polls its device every second
constexpr uint16_t kTrayIconOn = 1;
constexpr uint16_t kMenuInfoNumber = 0;    // BravCtrl.cfg [MenuInfo] "Info0"
constexpr uint16_t kWaitPeriod = 1;        // end-wait polls every second

// A folder with one trailing "/"; an empty folder stays empty, so that no
// reader takes the file system's root for a data folder.
std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// Hestor.cfg "Fax Data Path", or the registry's Fax Data Path when it is empty.
std::string fax_data_path(const std::string& hestor) {
  std::string path = zep::profile::get_string(hestor, hc::kSection, hc::kFaxDataPath, "",
                                              zep::settings::kPathBufferSize);
  if (path.empty())
    path = CurrentFolderSubkeyValue(zep::settings::kFaxSubkey, zep::settings::kFaxDataPath).value_or("");
  return path;
}

uint16_t hestor_u16(const std::string& hestor, const char* key, int32_t def) {
  return static_cast<uint16_t>(zep::profile::get_int(hestor, hc::kSection, key, def));
}

}  // namespace

SystemState::SystemState() : send_work_id_(&send_work_) {}

int32_t SystemState::fill(ZEP_SYSTEM_TABLE* table) {
  const int32_t built = LoadSystemTable(table, records_, nullptr);
  if (built != system_table::kBuilt) return built;

  table->PollPeriod = kPollPeriod;
  table->TrayIconOn = kTrayIconOn;
  table->MenuInfoNumber = kMenuInfoNumber;

  const std::string hestor =
      zep::paths::join(zep::text::read_field(table->SettingPath), hc::kFileName);
  table->NetworkFaxOn = hestor_u16(hestor, hc::kNetworkNorbel, 0);
  table->ReceiveNoticeMode = hestor_u16(hestor, hc::kReceiveNotice, 0);
  zep::text::copy_to_field(
      table->ScanDataPath,
      with_separator(zep::profile::get_string(hestor, hc::kSection, hc::kScannerDataPath, "",
                                              zep::settings::kPathBufferSize)));
  table->ScanApplicationMode = hestor_u16(hestor, hc::kScannerApplicationMode, 0);
  table->ScanFileFormat = hestor_u16(hestor, hc::kScannerFileFormat, 0);
  table->ScanReceiveNotice = hestor_u16(hestor, hc::kScannerReceiveNotice, 0);

  const std::string data_folder = with_separator(fax_data_path(hestor));
  zep::text::copy_to_field(table->ReceiveDataFolder, data_folder);
  zep::text::copy_to_field(table->SendDataFolder, data_folder);

  if (zep::profile::get_int(hestor, hc::kSection, hc::kCfpNorbel, 0) != 0) {
    table->ReceivePeriod = hestor_u16(hestor, hc::kReceiveTimer, hc::kReceiveTimerDefault);
    table->WaitPeriod = kWaitPeriod;
  }
  table->SendWork = send_work_id_.id();
  return system_table::kBuilt;
}

SystemState& state() {
  static SystemState the_state;
  return the_state;
}

}  // namespace zep::vantrel
