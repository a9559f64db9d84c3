// A scripted device-control library: the seven driver exports, answering as
// a profile file tells them, so the device engine's tests can play any
// device without a network.
//
// The profile is the file named in ZEP_SCRIPTED_FAXCTRL, read at every call.
// A key is looked up in the section of the call's port, then in [*]:
//   <Export>=r1,r2,...       results, one per call of that export on that
//                            port (the last repeats); "crash" aborts in the
//                            call; for SendData "job" is the port's next job
//                            id (1, 2, ... from the start). Defaults: "job"
//                            for SendData, 0 for every other export.
//   <Export>Delay=ms         a pause before the call answers.
//   <Export>Reports=g1|g2    reports the port's status thread sends after a
//                            call, one group per call (the last repeats);
//                            a group is "status/job_status/err_code/pages
//                            [/address]" reports separated by ";". A report
//                            carries the call's job id (SendData's result,
//                            JobCancel's argument) and, without an address,
//                            the request's first destination.
//   ReportDelay=ms           a pause before each report.
//   manufacturer=, product_name=, pcsend_res=, ch0_number=, ...
//                            GetDevCap's record, field by field.
//   RoutingTable=text        GetRoutingTable's text (\n, \t and \\ escapes),
//   RoutingTableFile=path    or the bytes of a file (which wins).
//   Spool=folder             read at FaxCtrlStart: 1,864-byte FaxCtrl_Status
//                            records dropped into the folder (written under a
//                            name starting with "." and renamed) are taken
//                            in name order by the port they name and
//                            delivered through its callback within 10 ms,
//                            so another process can drive reports.
//   Journal=path             ([*] only) a line per call and per callback,
//                            with the records passed (file mode 0600).
//
// Each started port has one status thread, the only thread that calls its
// callback; all callbacks of the library run one at a time under one lock.
// A second FaxCtrlStart of a started port answers -1; a FaxCtrlEnd that
// answers 0 stops the port's thread and drops the reports not yet sent, so
// no callback of the port follows its return. Call counts live as long as
// the process, across restarts of a port.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "zep/faxctrl.h"
#include "zep/profile.h"
#include "zep/text.h"

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kSpoolPoll{2};
constexpr int32_t kMaxJournalAddresses = 256;

// ---- the profile ---------------------------------------------------------

std::optional<std::string> setting(std::string_view port, std::string_view key) {
  const char* file = std::getenv("ZEP_SCRIPTED_FAXCTRL");
  if (file == nullptr || *file == '\0') return std::nullopt;
  if (auto value = zep::profile::find_string(file, port, key)) return value;
  return zep::profile::find_string(file, "*", key);
}

int32_t setting_int(std::string_view port, std::string_view key, int32_t def) {
  const auto value = setting(port, key);
  return value ? static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10)) : def;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    std::string part(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    part.erase(0, part.find_first_not_of(" \t"));
    part.erase(part.find_last_not_of(" \t") + 1);
    parts.push_back(std::move(part));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

// ---- the journal ---------------------------------------------------------

// One journal line: the event's name, then tab-separated key=value pairs
// with tabs, line ends and backslashes escaped.
class JournalLine {
 public:
  explicit JournalLine(std::string_view event) { text_ = std::to_string(getpid()) + "\t" + std::string(event); }
  JournalLine& add(std::string_view key, std::string_view value) {
    text_ += '\t';
    text_ += key;
    text_ += '=';
    for (char c : value) {
      if (c == '\t') text_ += "\\t";
      else if (c == '\n') text_ += "\\n";
      else if (c == '\r') text_ += "\\r";
      else if (c == '\\') text_ += "\\\\";
      else text_ += c;
    }
    return *this;
  }
  JournalLine& add(std::string_view key, int64_t value) { return add(key, std::to_string(value)); }
  template <std::size_t N>
  JournalLine& field(std::string_view key, const char (&text)[N]) {
    return add(key, zep::text::read_field(std::span<const char>(text, N)));
  }
  // One write of the whole line, so lines of several threads and processes
  // never mix.
  void write() const {
    const auto path = setting("*", "Journal");
    if (!path || path->empty()) return;
    const int fd = open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = text_ + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    close(fd);
  }

 private:
  std::string text_;
};

std::string time_text(const FaxCtrl_SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.milliseconds);
  return text;
}

void add_status(JournalLine& line, const FaxCtrl_Status& s) {
  line.field("port", s.port).add("status", s.status).add("ch", s.ch).add("err_code", s.err_code);
  line.add("job_id", s.job_id).add("job_status", s.job_status);
  line.add("time_start", time_text(s.time_start)).add("time_end", time_text(s.time_end));
  line.field("opposite_addr", s.opposite_addr).field("own_addr", s.own_addr).field("num_id", s.num_id);
  line.field("char_id", s.char_id).field("user_id", s.user_id).field("group_id", s.group_id);
  line.field("image_tiff", s.image_tiff).add("pages", s.pages).field("trap_jobid", s.trap_jobid);
}

void add_devparam(JournalLine& line, const FaxCtrl_DevParam& p) {
  line.add("recv_enable", p.recv_enable).add("redial_count", p.redial_count).add("redial_time", p.redial_time);
  line.field("rcv_path", p.rcv_path).add("param_num", p.param_num);
  const int32_t count = std::clamp(p.param_num, 0, kFaxCtrlParamMax);
  for (int32_t i = 0; i < count; ++i) line.field("param" + std::to_string(i), p.param[i]);
}

void add_senddata(JournalLine& line, const FaxCtrl_SendData& d) {
  line.add("transmission", d.transmission).add("send_option", d.send_option).field("dpt_id", d.dpt_id);
  line.field("trap_jobid", d.trap_jobid).field("trap_addr", d.trap_addr);
  line.add("time_start", time_text(d.time_start)).add("time_end", time_text(d.time_end));
  line.add("redial_count", d.redial_count).add("redial_time", d.redial_time).field("own_addr", d.own_addr);
  line.field("num_id", d.num_id).field("char_id", d.char_id).field("tone_ptn", d.tone_ptn);
  line.field("password", d.password).add("ch", d.ch).add("character_set", d.character_set);
  line.field("user_id", d.user_id).field("group_id", d.group_id).field("data_path", d.data_path);
  line.add("startpage", d.startpage).add("pages", d.pages).add("addr_num", d.addr_num);
  const int32_t count = std::clamp(d.addr_num, 0, kMaxJournalAddresses);
  for (int32_t i = 0; i < count; ++i)
    line.add("addr" + std::to_string(i),
             zep::text::read_field(std::span<const char>(d.opposite_addr[0] + kFaxCtrlAddrWidth * i, kFaxCtrlAddrWidth)));
}

void add_routing(JournalLine& line, const FaxCtrl_RoutingTable& t, bool with_data) {
  for (int i = 0; i < 4; ++i) line.field("param" + std::to_string(i), t.param[i]);
  line.add("data_len", t.data_len);
  if (with_data && t.data_len > 0)
    line.add("data", zep::text::read_field(std::span<const char>(t.data, static_cast<std::size_t>(t.data_len))));
}

// ---- ports and their status threads ----------------------------------------

thread_local bool on_driver_thread = false;
std::mutex callback_lock;  // one callback at a time, all ports

struct Pending {
  FaxCtrl_Status record;
  milliseconds delay{0};
  std::shared_ptr<std::promise<int32_t>> answer;  // set for in-process notifies
};

class Port {
 public:
  Port(std::string name, FaxCtrl_NotifyStatus callback, std::string spool)
      : name_(std::move(name)), callback_(callback), spool_(std::move(spool)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Port() { stop(); }

  const std::string& name() const { return name_; }
  int32_t next_job_id() {
    std::lock_guard hold(lock_);
    last_job_id_ = last_job_id_ == INT32_MAX ? 1 : last_job_id_ + 1;
    return last_job_id_;
  }
  void post(Pending pending) {
    {
      std::lock_guard hold(lock_);
      if (stopping_) {
        if (pending.answer) pending.answer->set_value(kFaxCtrlNotStarted);
        return;
      }
      queue_.push_back(std::move(pending));
    }
    wake_.notify_all();
  }
  // Ends the thread; reports not yet sent are dropped (an in-process notify
  // waiting for one gets -3).
  void stop() {
    {
      std::lock_guard hold(lock_);
      if (stopping_ && !thread_.joinable()) return;
      stopping_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  void run() {
    on_driver_thread = true;
    std::unique_lock hold(lock_);
    while (!stopping_) {
      wake_.wait_for(hold, kSpoolPoll, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      if (!queue_.empty()) {
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        if (next.delay.count() > 0 && wake_.wait_for(hold, next.delay, [this] { return stopping_; })) {
          if (next.answer) next.answer->set_value(kFaxCtrlNotStarted);
          break;
        }
        hold.unlock();
        const int32_t result = deliver(next.record);
        if (next.answer) next.answer->set_value(result);
        hold.lock();
        continue;
      }
      hold.unlock();
      take_spool();
      hold.lock();
    }
    for (Pending& left : queue_)
      if (left.answer) left.answer->set_value(kFaxCtrlNotStarted);
    queue_.clear();
  }

  int32_t deliver(FaxCtrl_Status record) {
    std::lock_guard one_at_a_time(callback_lock);
    JournalLine line("Callback");
    add_status(line, record);
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    line.add("thread", thread.str()).write();
    return callback_(&record);
  }

  // Records in the spool folder that name this port, in name order; each is
  // claimed by a rename first, so only one reader delivers it.
  void take_spool() {
    if (spool_.empty()) return;
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(spool_, error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".") && entry.is_regular_file(error) && entry.file_size(error) == sizeof(FaxCtrl_Status))
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      FaxCtrl_Status record{};
      std::ifstream in(file, std::ios::binary);
      if (!in.read(reinterpret_cast<char*>(&record), sizeof record)) continue;
      in.close();
      if (zep::text::read_field(record.port) != name_) continue;
      const fs::path claimed = file.parent_path() / ("." + file.filename().string() + ".taken");
      if (std::rename(file.c_str(), claimed.c_str()) != 0) continue;
      fs::remove(claimed, error);
      {
        std::lock_guard hold(lock_);
        if (stopping_) return;
      }
      deliver(record);
    }
  }

  const std::string name_;
  const FaxCtrl_NotifyStatus callback_;
  const std::string spool_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  int32_t last_job_id_ = 0;
  std::thread thread_;
};

std::mutex ports_lock;
std::map<std::string, std::shared_ptr<Port>> ports;
// Ports stopped from their own callback: their thread ends after the call
// returns, so the record is kept for the life of the process.
std::vector<std::shared_ptr<Port>> retired;
std::map<std::pair<std::string, std::string>, int32_t> call_counts;

std::shared_ptr<Port> find_port(std::string_view name) {
  std::lock_guard hold(ports_lock);
  const auto found = ports.find(std::string(name));
  return found == ports.end() ? nullptr : found->second;
}

// ---- one call --------------------------------------------------------------

// What the script says for this call of `export_name` on `port`: the call's
// index among its calls, its result token and its report group.
struct Script {
  int32_t index = 0;
  std::string result;
  std::string reports;
};

Script script_for(std::string_view port, std::string_view export_name, std::string_view default_result) {
  Script script;
  {
    std::lock_guard hold(ports_lock);
    script.index = call_counts[{std::string(port), std::string(export_name)}]++;
  }
  const auto pick = [&](const std::optional<std::string>& list, char separator) -> std::string {
    if (!list) return {};
    const auto items = split(*list, separator);
    return items[std::min<std::size_t>(script.index, items.size() - 1)];
  };
  script.result = pick(setting(port, export_name), ',');
  if (script.result.empty()) script.result = default_result;
  script.reports = pick(setting(port, std::string(export_name) + "Reports"), '|');
  const int32_t delay = setting_int(port, std::string(export_name) + "Delay", 0);
  if (delay > 0) std::this_thread::sleep_for(milliseconds(delay));
  return script;
}

// The call's answer; "crash" ends the process here, after its journal line.
int32_t answer(const Script& script, JournalLine& line, std::shared_ptr<Port> port = nullptr) {
  if (script.result == "crash") {
    line.add("result", "crash").write();
    std::abort();
  }
  const int32_t result = script.result == "job" && port ? port->next_job_id()
                                                         : static_cast<int32_t>(std::strtol(script.result.c_str(), nullptr, 10));
  line.add("result", result);
  return result;
}

FaxCtrl_SystemTime local_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  const auto ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
          static_cast<uint16_t>(tm.tm_wday),         static_cast<uint16_t>(tm.tm_mday),
          static_cast<uint16_t>(tm.tm_hour),         static_cast<uint16_t>(tm.tm_min),
          static_cast<uint16_t>(tm.tm_sec),          static_cast<uint16_t>(ms)};
}

// Queues the call's report group on the port's status thread.
void send_reports(Port& port, const std::string& group, int32_t job_id, std::string_view address,
                  std::string_view trap_jobid) {
  if (group.empty()) return;
  const milliseconds delay(setting_int(port.name(), "ReportDelay", 0));
  for (const std::string& text : split(group, ';')) {
    const auto parts = split(text, '/');
    if (parts.size() < 4) continue;
    FaxCtrl_Status record{};
    zep::text::copy_to_field(record.port, port.name());
    record.status = std::atoi(parts[0].c_str());
    record.job_status = std::atoi(parts[1].c_str());
    record.err_code = std::atoi(parts[2].c_str());
    record.pages = std::atoi(parts[3].c_str());
    record.job_id = job_id;
    std::string to(address);
    if (parts.size() > 4) {
      to = parts[4];
      for (std::size_t i = 5; i < parts.size(); ++i) to += "/" + parts[i];
    }
    zep::text::copy_to_field(record.opposite_addr, to);
    zep::text::copy_to_field(record.trap_jobid, trap_jobid);
    if (record.job_status != kFaxCtrlJobNone) record.time_start = record.time_end = local_now();
    port.post({record, delay, nullptr});
  }
}

void fill_devcap(std::string_view port, FaxCtrl_DevCap& cap) {
  std::memset(&cap, 0, sizeof cap);
  const auto text = [&](std::string_view key, std::span<char> field) {
    if (auto value = setting(port, key)) zep::text::copy_to_field(field, *value);
  };
  const auto number = [&](std::string_view key, auto& field) {
    if (auto value = setting(port, key))
      field = static_cast<std::remove_reference_t<decltype(field)>>(std::strtoll(value->c_str(), nullptr, 0));
  };
  text("manufacturer", cap.manufacturer);
  text("product_name", cap.product_name);
  text("rom_ver", cap.rom_ver);
  number("transmission", cap.transmission);
  number("pcsend_res", cap.pcsend_res);
  number("pcsend_paperwidth", cap.pcsend_paperwidth);
  number("pcsend_paperlength", cap.pcsend_paperlength);
  number("pcsend_maxsunit", cap.pcsend_maxsunit);
  number("pcsend_maxwidth", cap.pcsend_maxwidth);
  number("pcsend_maxlength", cap.pcsend_maxlength);
  number("pcsend_mono", cap.pcsend_mono);
  number("pcsend_gray", cap.pcsend_gray);
  number("pcsend_color", cap.pcsend_color);
  number("pcsend_option", cap.pcsend_option);
  number("pcsend_cc_max", cap.pcsend_cc_max);
  number("pcsend_redialset", cap.pcsend_redialset);
  number("pcsend_password_len", cap.pcsend_password_len);
  text("pcsend_password", cap.pcsend_password);
  number("pcsend_imagesize_max", cap.pcsend_imagesize_max);
  number("pcsend_page_max", cap.pcsend_page_max);
  number("pcsend_multientry", cap.pcsend_multientry);
  number("pcsend_entry_in_rcv", cap.pcsend_entry_in_rcv);
  number("pcsend_cancel", cap.pcsend_cancel);
  number("pcsend_pageset", cap.pcsend_pageset);
  number("pcrecv_cancel", cap.pcrecv_cancel);
  number("ch_num", cap.ch_num);
  for (int i = 0; i < 4; ++i) {
    const std::string ch = "ch" + std::to_string(i) + "_";
    number(ch + "type", cap.ch[i].type);
    number(ch + "side", cap.ch[i].side);
    number(ch + "sendspd", cap.ch[i].sendspd);
    number(ch + "recvspd", cap.ch[i].recvspd);
    text(ch + "number", cap.ch[i].number);
    number(ch + "redial_count", cap.ch[i].redial_count);
    number(ch + "redial_time", cap.ch[i].redial_time);
  }
  number("routing_access", cap.routing_access);
  number("routing_ptn", cap.routing_ptn);
  text("routing_strctdef", cap.routing_strctdef);
  number("routing_max", cap.routing_max);
}

std::string routing_text(std::string_view port) {
  if (auto file = setting(port, "RoutingTableFile"); file && !file->empty()) {
    std::ifstream in(*file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return unescape(setting(port, "RoutingTable").value_or(""));
}

std::string_view port_text(const char* port) { return port != nullptr ? port : ""; }

}  // namespace

// ---- the exports -----------------------------------------------------------

SCRIPTED_EXPORT int32_t FaxCtrlStart(const char* port_name, const FaxCtrl_DevParam* param,
                                     FaxCtrl_NotifyStatus callback) {
  const std::string_view port = port_text(port_name);
  JournalLine line("FaxCtrlStart");
  line.add("port", port);
  if (param != nullptr) add_devparam(line, *param);
  const Script script = script_for(port, "Start", "0");
  int32_t result = answer(script, line);
  std::shared_ptr<Port> started;
  if (result == kFaxCtrlOk) {
    std::lock_guard hold(ports_lock);
    if (callback == nullptr || param == nullptr || ports.count(std::string(port)) != 0) {
      result = kFaxCtrlFailed;
    } else {
      started = std::make_shared<Port>(std::string(port), callback, setting(port, "Spool").value_or(""));
      ports.emplace(std::string(port), started);
    }
    if (result != kFaxCtrlOk) line.add("refused", result);
  }
  line.write();
  if (started) send_reports(*started, script.reports, 0, "", "");
  return result;
}

SCRIPTED_EXPORT int32_t FaxCtrlEnd(const char* port_name) {
  const std::string_view port = port_text(port_name);
  JournalLine line("FaxCtrlEnd");
  line.add("port", port);
  const Script script = script_for(port, "End", "0");
  const int32_t result = answer(script, line);
  line.write();
  if (result != kFaxCtrlOk) return result;  // a failed stop leaves the port running
  std::shared_ptr<Port> stopped;
  {
    std::lock_guard hold(ports_lock);
    if (auto found = ports.find(std::string(port)); found != ports.end()) {
      stopped = std::move(found->second);
      ports.erase(found);
    }
  }
  if (!stopped) return result;
  stopped->stop();
  if (on_driver_thread) {
    std::lock_guard hold(ports_lock);
    retired.push_back(std::move(stopped));
  }
  return result;
}

SCRIPTED_EXPORT int32_t FaxCtrlSendData(const char* port_name, const FaxCtrl_SendData* data) {
  const std::string_view port = port_text(port_name);
  JournalLine line("FaxCtrlSendData");
  line.add("port", port);
  if (data != nullptr) add_senddata(line, *data);
  const Script script = script_for(port, "SendData", "job");
  const std::shared_ptr<Port> started = find_port(port);
  if (!started || data == nullptr) {
    line.add("result", kFaxCtrlNotStarted).write();
    return kFaxCtrlNotStarted;
  }
  const int32_t result = answer(script, line, started);
  line.write();
  const std::string_view first =
      data->addr_num > 0 ? zep::text::read_field(std::span<const char>(data->opposite_addr[0], kFaxCtrlAddrWidth))
                         : std::string_view();
  send_reports(*started, script.reports, result > 0 ? result : 0, first, zep::text::read_field(data->trap_jobid));
  return result;
}

SCRIPTED_EXPORT int32_t FaxCtrlJobCancel(const char* port_name, int32_t job_id) {
  const std::string_view port = port_text(port_name);
  JournalLine line("FaxCtrlJobCancel");
  line.add("port", port).add("job_id", job_id);
  const Script script = script_for(port, "JobCancel", "0");
  const std::shared_ptr<Port> started = find_port(port);
  if (!started) {
    line.add("result", kFaxCtrlNotStarted).write();
    return kFaxCtrlNotStarted;
  }
  const int32_t result = answer(script, line);
  line.write();
  send_reports(*started, script.reports, job_id, "", "");
  return result;
}

SCRIPTED_EXPORT int32_t FaxCtrlGetDevCap(const char* port_name, FaxCtrl_DevCap* cap, const GetCapParam* param) {
  const std::string_view port = port_text(port_name);
  JournalLine line("FaxCtrlGetDevCap");
  line.add("port", port);
  if (param != nullptr)
    for (int i = 0; i < 16; ++i) line.add("param" + std::to_string(i), param->param[i]);
  const Script script = script_for(port, "GetDevCap", "0");
  const int32_t result = answer(script, line);
  if (cap != nullptr) fill_devcap(port, *cap);
  line.write();
  return result;
}

namespace {

// Both routing-table calls: -3 without a started port; a get that answers 0
// fills data with the scripted text, cut at data_len (the caller's spare
// bytes end it); a set passes its text to the journal.
int32_t routing_call(const char* port_name, FaxCtrl_RoutingTable* table, bool set) {
  const std::string_view port = port_text(port_name);
  JournalLine line(set ? "FaxCtrlSetRoutingTable" : "FaxCtrlGetRoutingTable");
  line.add("port", port);
  if (table != nullptr) add_routing(line, *table, set);
  const Script script = script_for(port, set ? "SetRoutingTable" : "GetRoutingTable", "0");
  if (!find_port(port) || table == nullptr) {
    line.add("result", kFaxCtrlNotStarted).write();
    return kFaxCtrlNotStarted;
  }
  const int32_t result = answer(script, line);
  if (!set && result == kFaxCtrlOk && table->data_len > 0) {
    const auto capacity = static_cast<std::size_t>(table->data_len);
    std::memset(table->data, 0, capacity);
    const std::string text = routing_text(port);
    std::memcpy(table->data, text.data(), std::min(text.size(), capacity));
  }
  line.write();
  return result;
}

}  // namespace

SCRIPTED_EXPORT int32_t FaxCtrlGetRoutingTable(const char* port_name, FaxCtrl_RoutingTable* table) {
  return routing_call(port_name, table, false);
}

SCRIPTED_EXPORT int32_t FaxCtrlSetRoutingTable(const char* port_name, FaxCtrl_RoutingTable* table) {
  return routing_call(port_name, table, true);
}

// Delivers one status record through the callback of the port it names, on
// that port's status thread. Answers the callback's result once it ran, -3
// when the port is not started (or stops first), or 0 at once when called
// from a driver thread (a callback), which must not wait for itself.
SCRIPTED_EXPORT int32_t ScriptedFaxCtrlNotify(const FaxCtrl_Status* record) {
  if (record == nullptr) return kFaxCtrlFailed;
  const std::shared_ptr<Port> port = find_port(zep::text::read_field(record->port));
  if (!port) return kFaxCtrlNotStarted;
  if (on_driver_thread) {
    port->post({*record, milliseconds(0), nullptr});
    return kFaxCtrlOk;
  }
  auto answer = std::make_shared<std::promise<int32_t>>();
  auto result = answer->get_future();
  port->post({*record, milliseconds(0), answer});
  return result.get();
}
