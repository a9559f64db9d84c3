// A stand-in fax core for the sharing library's tests: the ten entry points
// Corrin binds, scripted by the file that STANDIN_SCRIPT names, read afresh at
// every call so a test can change the core between passes:
//   account <id> <type> <name> <faxlog_send> <faxlog_recv>
//   share <account id> <type> [fax-data folder]
//   devicemax <n>
//   device <id> <status> <port> <product> <res> <paperwidth> <option>
//   address <name>|<fax>|<reading>          (any part may be empty)
//   entry <id> <status> <RecId> <ComName> [<err_code> <device> <pages> <trap_jobid> <opposite_addr> <yy/MM/dd>]
//                                           (a send-log entry; "-" for no ComName,
//                                            trap_jobid, opposite_addr or end date;
//                                            RecId "-" leaves the link's number out)
//   addid <n>                               (the id the next QuorrelLogAddEntry answers;
//                                            each answer adds 1, from 501 without it)
//   recv <id> <device> <err_code> <pages> <num_id> <tiff> <pdf> <org>
//                                           (a receive-log entry, listed for an
//                                            account's faxlog_recv; "-" for none)
//   imagepath <folder>                      (the configuration's ImagePath)
//   login <name> <password>                 (the administrator an account list
//                                            with a name and password asks for)
//   result <export name> <code>             (answered instead of the work)
//   sleep <export name> <ms>                (before answering)
// Every call appends "<export name> enter" and "<export name> leave" to the
// file STANDIN_CALLS names, when set, so a test sees which calls were made and
// whether two ever ran at once; a delete is noted as "QuorrelLogDeleteEntry(<id>)".
// An added or changed entry is noted first as one line of its fields:
//   "QuorrelLogAddEntry fields log=<faxlog> device=<id> attr=<hex> parent=<n>
//    title=<cover_title, zeros as '.'> trap=<trap_jobid> addr=<trap_addr> dpt=<dpt_id>
//    fax=<opposite_addr> pages=<image_pages> tiff=<image_tiff> user=<user_id> group=<group_id>"
//   "QuorrelLogSetEntry fields id=<entry id> attr=<hex> title=<...>"
// The tests copy it into a suite root's bin folder as Quorrel.so.
// Built with STANDIN_WITHOUT_DEVICE_GET_INFO it lacks QuorrelDeviceGetInfo.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zep/quorrel.h"

namespace {

struct Script {
  std::vector<QUORREL_ACNTINFO> accounts;
  std::map<int32_t, QUORREL_SHAREINFO> shares;
  std::vector<QUORREL_DEVINFO> devices;
  std::vector<QUORREL_ADDRENTRY> addresses;
  std::vector<QUORREL_LOGENTRY> entries;
  std::vector<QUORREL_LOGENTRY> received;
  std::string image_path;
  std::string login_name;
  std::string login_password;
  int32_t device_max = 16;
  int32_t add_id = 501;
  std::map<std::string, int32_t> results;
  std::map<std::string, int32_t> sleeps;
};

template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

Script read_script() {
  Script script;
  const char* path = std::getenv("STANDIN_SCRIPT");
  if (path == nullptr) return script;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "account") {
      QUORREL_ACNTINFO info{};
      std::string name;
      words >> info.id >> info.type >> name >> info.faxlog_send >> info.faxlog_recv;
      put(info.name, name);
      script.accounts.push_back(info);
    } else if (kind == "share") {
      int32_t id = 0;
      QUORREL_SHAREINFO info{};
      std::string folder;
      words >> id >> info.type >> folder;
      put(info.fax_data, folder);
      script.shares[id] = info;
    } else if (kind == "devicemax") {
      words >> script.device_max;
    } else if (kind == "device") {
      QUORREL_DEVINFO info{};
      std::string port, product;
      words >> info.id >> info.ch.status >> port >> product >> info.cap.pcsend_res >> info.cap.pcsend_paperwidth >>
          info.cap.pcsend_option;
      put(info.param.port, port);
      put(info.cap.product_name, product);
      script.devices.push_back(info);
    } else if (kind == "address") {
      std::string rest;
      std::getline(words, rest);
      if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
      QUORREL_ADDRENTRY entry{};
      const auto first = rest.find('|');
      const auto second = rest.find('|', first + 1);
      put(entry.to_name, rest.substr(0, first));
      put(entry.to_fax, rest.substr(first + 1, second - first - 1));
      put(entry.to_kana, rest.substr(second + 1));
      script.addresses.push_back(entry);
    } else if (kind == "entry") {
      QUORREL_LOGENTRY entry{};
      std::string rec_id, com_name, trap_jobid = "-", number = "-", date = "-";
      words >> entry.id >> entry.status >> rec_id >> com_name;
      if (rec_id != "-") std::snprintf(entry.p.cover_title, 11, "%10d", std::atoi(rec_id.c_str()));
      if (com_name != "-")
        std::memcpy(entry.p.cover_title + 10, com_name.data(), std::min<std::size_t>(com_name.size(), 16));
      words >> entry.err_code >> entry.device >> entry.p.pages >> trap_jobid >> number >> date;
      if (trap_jobid != "-") put(entry.p.trap_jobid, trap_jobid);
      if (number != "-") put(entry.p.opposite_addr, number);
      unsigned year = 0, month = 0, day = 0;
      if (date != "-" && std::sscanf(date.c_str(), "%u/%u/%u", &year, &month, &day) == 3) {
        entry.time_end.wYear = static_cast<uint16_t>(2000 + year);
        entry.time_end.wMonth = static_cast<uint16_t>(month);
        entry.time_end.wDay = static_cast<uint16_t>(day);
        entry.time_end.wHour = 13;
        entry.time_end.wMinute = 5;
        entry.time_end.wSecond = 9;
      }
      script.entries.push_back(entry);
    } else if (kind == "recv") {
      QUORREL_LOGENTRY entry{};
      std::string num_id, tiff, pdf, org;
      words >> entry.id >> entry.device >> entry.err_code >> entry.p.image_pages >> num_id >> tiff >> pdf >> org;
      for (auto [field, text] : {std::pair{entry.p.num_id, &num_id}, std::pair{entry.p.image_tiff, &tiff},
                                 std::pair{entry.p.image_pdf, &pdf}, std::pair{entry.p.org_file, &org}})
        if (*text != "-") std::strcpy(field, text->c_str());
      script.received.push_back(entry);
    } else if (kind == "addid") {
      words >> script.add_id;
    } else if (kind == "imagepath") {
      words >> script.image_path;
    } else if (kind == "login") {
      words >> script.login_name >> script.login_password;
    } else if (kind == "result" || kind == "sleep") {
      std::string name;
      int32_t value = 0;
      words >> name >> value;
      (kind == "result" ? script.results : script.sleeps)[name] = value;
    }
  }
  return script;
}

void note(const char* name, const char* what) {
  const char* calls = std::getenv("STANDIN_CALLS");
  if (calls == nullptr || *calls == '\0') return;
  if (std::FILE* file = std::fopen(calls, "a")) {
    std::fprintf(file, "%s %s\n", name, what);
    std::fclose(file);
  }
}

// One call: noted, slept, and answered by `work` unless the script gives a result.
template <typename Work>
int32_t call(const char* name, Work work) {
  note(name, "enter");
  const Script script = read_script();
  if (auto s = script.sleeps.find(name); s != script.sleeps.end())
    std::this_thread::sleep_for(std::chrono::milliseconds(s->second));
  int32_t result = 0;
  if (auto r = script.results.find(name); r != script.results.end()) {
    result = r->second;
  } else {
    result = work(script);
  }
  note(name, "leave");
  return result;
}

template <typename List, typename Item>
int32_t fill(List* list, const QUORREL_QUERY* query, const std::vector<Item>& items) {
  if (list == nullptr || query == nullptr || query->num == 0) return static_cast<int32_t>(items.size());
  const std::size_t n = std::min<std::size_t>(items.size(), static_cast<std::size_t>(query->num));
  auto* bytes = reinterpret_cast<unsigned char*>(list) + sizeof(List);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(bytes + i * sizeof(Item), &items[i], sizeof(Item));
  return static_cast<int32_t>(n);
}

}  // namespace

QUORREL_API int32_t QuorrelDeviceGetList(QUORREL_DEVLIST* list) {
  return call("QuorrelDeviceGetList", [&](const Script& s) {
    if (list == nullptr || list->num == -1) return static_cast<int32_t>(s.devices.size());
    const std::size_t room =
        list->num > 0 ? static_cast<std::size_t>(list->num) : static_cast<std::size_t>(s.device_max);
    const std::size_t n = std::min(room, s.devices.size());
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&list->info[i], &s.devices[i], sizeof(QUORREL_DEVINFO));
    list->num = static_cast<int32_t>(n);
    return 0;
  });
}
#ifndef STANDIN_WITHOUT_DEVICE_GET_INFO
QUORREL_API int32_t QuorrelDeviceGetInfo(QUORREL_DEVINFO*) {
  return call("QuorrelDeviceGetInfo", [](const Script&) { return 0; });
}
#endif
QUORREL_API int32_t QuorrelAccountGetList(const char* name, const char* password, QUORREL_ACNTLIST* list,
                                          const QUORREL_QUERY* query) {
  return call("QuorrelAccountGetList", [&](const Script& s) {
    if (name != nullptr && password != nullptr && (s.login_name != name || s.login_password != password)) return -2;
    const int32_t n = fill(list, query, s.accounts);
    if (list == nullptr || query == nullptr || query->num == 0) return n;
    list->num = n;
    return 0;
  });
}
QUORREL_API int32_t QuorrelLogGetList(int32_t faxlog, QUORREL_LOGINFO* list, const QUORREL_QUERY* query) {
  return call("QuorrelLogGetList", [&](const Script& s) {
    bool receive_log = false;
    for (const QUORREL_ACNTINFO& account : s.accounts) receive_log = receive_log || account.faxlog_recv == faxlog;
    const int32_t n = fill(list, query, receive_log ? s.received : s.entries);
    if (list == nullptr || query == nullptr || query->num == 0) return n;
    list->entry_num = n;
    return 0;
  });
}
// The cover_title as a note shows it: its first 26 bytes, zeros as ".".
std::string title_text(const QUORREL_LOGENTRYPARAM& p) {
  std::string text(p.cover_title, 26);
  for (char& c : text)
    if (c == '\0') c = '.';
  return text;
}

// The ids added so far in this process, from the script's first id on.
int32_t added_count = 0;

QUORREL_API int32_t QuorrelLogAddEntry(int32_t faxlog, int32_t device, const QUORREL_LOGENTRYPARAM* p) {
  if (p != nullptr) {
    char head[96];
    std::snprintf(head, sizeof head, "fields log=%d device=%d attr=%x parent=%d", faxlog, device, p->attribute,
                  p->parent);
    note("QuorrelLogAddEntry", (std::string(head) + " title=" + title_text(*p) + " trap=" + p->trap_jobid +
                                " addr=" + std::string(p->trap_addr, strnlen(p->trap_addr, 16)) + " dpt=" + p->dpt_id +
                                " fax=" + p->opposite_addr + " pages=" + std::to_string(p->image_pages) +
                                " tiff=" + p->image_tiff + " user=" + p->user_id + " group=" + p->group_id)
                                   .c_str());
  }
  return call("QuorrelLogAddEntry", [](const Script& s) { return s.add_id + added_count++; });
}
QUORREL_API int32_t QuorrelLogDeleteEntry(int32_t id) {
  const std::string name = "QuorrelLogDeleteEntry(" + std::to_string(id) + ")";
  return call(name.c_str(), [](const Script&) { return 0; });
}
QUORREL_API int32_t QuorrelLogSetEntry(int32_t id, const QUORREL_LOGENTRYPARAM* p) {
  if (p != nullptr)
    note("QuorrelLogSetEntry", ("fields id=" + std::to_string(id) + " attr=" + std::to_string(p->attribute) +
                                " title=" + title_text(*p))
                                   .c_str());
  return call("QuorrelLogSetEntry", [](const Script&) { return 0; });
}
QUORREL_API int32_t QuorrelAddressGetList(int32_t, QUORREL_ADDRBOOK* book, const QUORREL_QUERY* query) {
  return call("QuorrelAddressGetList", [&](const Script& s) {
    const int32_t n = fill(book, query, s.addresses);
    if (book == nullptr || query == nullptr || query->num == 0) return n;
    book->entry_num = n;
    return 0;
  });
}
QUORREL_API int32_t QuorrelShareGetInfo(int32_t id, QUORREL_SHAREINFO* info) {
  return call("QuorrelShareGetInfo", [&](const Script& s) {
    const auto found = s.shares.find(id);
    if (found == s.shares.end() || info == nullptr) return -8;
    *info = found->second;
    return 0;
  });
}
QUORREL_API int32_t QuorrelUtyGetCfg(QUORREL_CFGINFO* cfg) {
  return call("QuorrelUtyGetCfg", [&](const Script& s) {
    if (cfg == nullptr) return -8;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->DeviceMax = s.device_max;
    std::strncpy(cfg->ImagePath, s.image_path.c_str(), sizeof cfg->ImagePath - 1);
    return 0;
  });
}
