// Test helper: one delivery pass of the waiting jobs of a scheduler root, run
// by the delivery code built with its kill points, so that the pass ends
// itself (SIGKILL) at the gap the environment's ZEP_KILL_POINT names. Exit
// 0 when the pass ran to its end.
//
//   delivery_pass_killed PROGRAM_FOLDER SETTING_PATH FAX_DATA_PATH
#include <filesystem>
#include <string>

#include "zep/scheduler/delivery.h"
#include "zep/text.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  // The store is bound through BravCtrl.cfg of the current folder.
  std::filesystem::current_path(argv[1]);
  ZEP_SYSTEM_TABLE table{};
  table.LogFileSize = 0x200000;
  table.LogDataSize = 256;
  zep::text::copy_to_field(table.LogModuleName, "LogAnchor");
  zep::text::copy_to_field(table.SettingPath, argv[2]);
  zep::text::copy_to_field(table.SendDataFolder, std::string(argv[3]) + "/");
  zep::text::copy_to_field(table.ReceiveDataFolder, std::string(argv[3]) + "/");
  ZepDeliverySetRetryPause(1);
  if (ZepDeliveryBindStore(&table) != 0) return 3;
  int32_t more = 0;
  return ZepDeliveryExecute(&table, zep::scheduler::kRequestWaiting, &more) == 0 ? 0 : 4;
}
