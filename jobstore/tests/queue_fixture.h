// Shared fixture of the job queue interface's tests: Smarel.so's queue
// exports bound at run time, as the scheduler, the sharing library and the
// journal program bind them, over the store's own fixture (a throw-away suite
// root, the settings chain, a data folder, Smarel.log read back), plus small
// helpers to look at rows and request files of the data folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "zep/db.h"
#include "zep/job_queue.h"

namespace zep::testing {

// The queue exports of Smarel.so, looked up through the store fixture's
// SmarelLibrary.
class QueueApi : private SmarelLibrary {
 public:
  QueueApi() {
    if (!loaded()) return;
#define ZEP_BIND(name) name = bind<decltype(&::name)>(#name)
    ZEP_BIND(FaxTransmission_Entry_T);
    ZEP_BIND(FaxTransmission_Entry);
    ZEP_BIND(FaxTransmission_GetEntryParam);
    ZEP_BIND(FaxTransmission_GetFirstEntry);
    ZEP_BIND(FaxTransmission_ToWaittingStatus);
    ZEP_BIND(FaxTransmission_ToDoneStatus);
    ZEP_BIND(FaxTransmission_FileRename);
    ZEP_BIND(FaxTransmission_DeleteFailRecord);
    ZEP_BIND(FaxTransmission_NotBeenComoleted);
    ZEP_BIND(FaxTransmission_Delete);
    ZEP_BIND(FaxTransmission_Clear);
    ZEP_BIND(FaxReception_Entry);
    ZEP_BIND(FaxReception_GetEntryParam);
    ZEP_BIND(FaxReception_ToDoneStatus);
    ZEP_BIND(FaxReception_Delete);
    ZEP_BIND(SendLog_Delete);
    ZEP_BIND(SendLog_Retry);
    ZEP_BIND(SendLog_Cancel);
    ZEP_BIND(SendLog_UpdateFieldsValue);
    ZEP_BIND(ReceiveLog_Delete);
    ZEP_BIND(ReceiveLog_UpdateFieldsValue);
#undef ZEP_BIND
  }

  decltype(&::FaxTransmission_Entry_T) FaxTransmission_Entry_T = nullptr;
  decltype(&::FaxTransmission_Entry) FaxTransmission_Entry = nullptr;
  decltype(&::FaxTransmission_GetEntryParam) FaxTransmission_GetEntryParam = nullptr;
  decltype(&::FaxTransmission_GetFirstEntry) FaxTransmission_GetFirstEntry = nullptr;
  decltype(&::FaxTransmission_ToWaittingStatus) FaxTransmission_ToWaittingStatus = nullptr;
  decltype(&::FaxTransmission_ToDoneStatus) FaxTransmission_ToDoneStatus = nullptr;
  decltype(&::FaxTransmission_FileRename) FaxTransmission_FileRename = nullptr;
  decltype(&::FaxTransmission_DeleteFailRecord) FaxTransmission_DeleteFailRecord = nullptr;
  decltype(&::FaxTransmission_NotBeenComoleted) FaxTransmission_NotBeenComoleted = nullptr;
  decltype(&::FaxTransmission_Delete) FaxTransmission_Delete = nullptr;
  decltype(&::FaxTransmission_Clear) FaxTransmission_Clear = nullptr;
  decltype(&::FaxReception_Entry) FaxReception_Entry = nullptr;
  decltype(&::FaxReception_GetEntryParam) FaxReception_GetEntryParam = nullptr;
  decltype(&::FaxReception_ToDoneStatus) FaxReception_ToDoneStatus = nullptr;
  decltype(&::FaxReception_Delete) FaxReception_Delete = nullptr;
  decltype(&::SendLog_Delete) SendLog_Delete = nullptr;
  decltype(&::SendLog_Retry) SendLog_Retry = nullptr;
  decltype(&::SendLog_Cancel) SendLog_Cancel = nullptr;
  decltype(&::SendLog_UpdateFieldsValue) SendLog_UpdateFieldsValue = nullptr;
  decltype(&::ReceiveLog_Delete) ReceiveLog_Delete = nullptr;
  decltype(&::ReceiveLog_UpdateFieldsValue) ReceiveLog_UpdateFieldsValue = nullptr;
};

// The store's root and the bound exports, with helpers on the data folder.
class QueueTest : public ::testing::Test {
 protected:
  const char* folder() const {
    folder_text_ = store_.data_folder();
    return folder_text_.c_str();
  }
  std::filesystem::path data_file(const std::string& name) const {
    return std::filesystem::path(store_.data_folder()) / name;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(data_file(name)); }
  // The names of the request files in the data folder, sorted.
  std::vector<std::string> request_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store_.data_folder()))
      if (entry.path().extension() == ".req") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void touch(const std::string& name) const { std::ofstream(data_file(name)) << "image"; }

  // Enters a send job through the queue interface; its RecId (or the
  // failure).
  int32_t enter(int32_t bc_id = 0, const std::map<std::string, std::string>& fields = {}) {
    const SendJobEntryRecord record = send_record(fields);
    int32_t rec_id = -99;
    const int32_t result = api_.FaxTransmission_Entry(folder(), &record, bc_id, &rec_id);
    return result == smarel::kQueueDone ? rec_id : result;
  }
  // Runs one statement on SndRavelle.mdb (or RcvRavelle.mdb) with the
  // parameters bound, as a test sets a row up.
  void sql(const std::string& statement, db::Params params = {}, bool receive = false) const {
    db::Database::open(database(receive)).execute(statement, params);
  }
  int64_t number(const std::string& query, db::Params params = {}, bool receive = false) const {
    return db::Database::open(database(receive)).open_recordset(query, params).get_int(0, -999);
  }
  std::string text(const std::string& query, db::Params params = {}, bool receive = false) const {
    return db::Database::open(database(receive)).open_recordset(query, params).get_text(0);
  }
  std::filesystem::path database(bool receive) const {
    return receive ? store_.receive_database() : store_.send_database();
  }
  bool logged(const std::string& line) const { return store_.logged(line); }

  StoreRoot store_;
  QueueApi api_;
  mutable std::string folder_text_;
};

}  // namespace zep::testing
