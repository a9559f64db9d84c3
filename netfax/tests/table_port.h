// Test helpers for the parts of the library that work on the port tables
// directly: the reports a port's client got (any thread), and a port with its
// job channels put into the tables by hand (freed with the object), with a
// job waiting for its device results.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "port_table.h"
#include "zep/faxctrl.h"

namespace zep::testing {

// Keeps the outside libraries of the build that a test bound loaded until the
// process ends, so that what they keep for the whole process is still theirs
// (and named) when the leak check runs at exit.
inline void keep_loaded(std::initializer_list<const char*> names) {
  for (const char* name : names)
    ::dlopen((std::string(ZEP_TEST_BIN_DIR) + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Every report of the recording client, in order.
class RecordedReports {
 public:
  static int32_t record(FaxCtrl_Status* status) {
    std::lock_guard<std::mutex> hold(mutex());
    list().push_back(*status);
    return 0;
  }
  static std::vector<FaxCtrl_Status> all() {
    std::lock_guard<std::mutex> hold(mutex());
    return list();
  }
  static void clear() {
    std::lock_guard<std::mutex> hold(mutex());
    list().clear();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<FaxCtrl_Status>& list() {
    static std::vector<FaxCtrl_Status> l;
    return l;
  }
};

// A port of `name` with one job channel reporting to RecordedReports; the
// parameter block has all 32 parameters, 12 naming the shipped ifax.ini.
class TablePort {
 public:
  explicit TablePort(const char* name, int32_t max_destinations = 2) : name_(name) {
    port = zep::wyvel::FaxCtrlFaxNetJmng(name, zep::wyvel::TableMode::kCreate);
    port->param_copy.assign(faxctrl_devparam_size(kFaxCtrlParamMax), 0);
    param()->param_num = kFaxCtrlParamMax;
    set(12, std::string(ZEP_SOURCE_DIR) + "/dist/bin/ifax.ini");
    port->max_jobs = 1;
    channel = zep::wyvel::FaxCtrlFaxNetInfo(name, zep::wyvel::TableMode::kCreate, false, 1, max_destinations);
    channel->callback = RecordedReports::record;
  }
  ~TablePort() {
    zep::wyvel::FaxCtrlFaxNetInfo(name_.c_str(), zep::wyvel::TableMode::kFree, false, 0);
    zep::wyvel::FaxCtrlFaxNetJmng(name_.c_str(), zep::wyvel::TableMode::kFree);
  }
  TablePort(const TablePort&) = delete;
  TablePort& operator=(const TablePort&) = delete;

  FaxCtrl_DevParam* param() { return port->param(); }
  void set(int index, const std::string& value) {
    std::strncpy(param()->param[index], value.c_str(), kFaxCtrlParamWidth - 1);
  }

  // A sent job of device job number `device_job` waiting for the results of
  // `numbers`, holding its slot.
  void wait_for_job(int32_t device_job, const std::vector<std::string>& numbers) {
    std::lock_guard<std::recursive_mutex> hold(zep::wyvel::data_lock());
    port->jobs_in_use = 1;
    port->destinations_in_use = static_cast<int32_t>(numbers.size());
    channel->device_job_number = device_job;
    channel->job_destinations = static_cast<int32_t>(numbers.size());
    channel->holds_slot = true;
    channel->status.job_status = kFaxCtrlJobSent;
    channel->status.status = kFaxCtrlStatusBusy;
    std::snprintf(channel->status.trap_jobid, sizeof channel->status.trap_jobid, "J%03d", device_job);
    channel->szOpposite_addr.assign(numbers.size(), zep::wyvel::Destination{});
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::memcpy(channel->szOpposite_addr[i].pending, channel->status.trap_jobid, 4);
      std::strncpy(channel->szOpposite_addr[i].fax_number, numbers[i].c_str(), 127);
    }
  }
  bool pending(std::size_t destination) const { return channel->szOpposite_addr[destination].pending[0] != 0; }

  zep::wyvel::FaxNetJmng* port = nullptr;
  zep::wyvel::FaxNetInfo* channel = nullptr;

 private:
  std::string name_;
};

}  // namespace zep::testing
