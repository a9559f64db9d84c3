// Test peer: one SNMP agent per device address, a real snmpd (package
// snmpd) started by the test with a configuration of its own and a
// pass_persist helper (Python) that serves a table of objects the test gives
// under the maker's subtree. Runs inside the network namespace of
// netns_test.h, where the device addresses exist and port 161 is free.
//
// Owns: the agent's folder and process; both go with the object. No system
// configuration, persistent state or MIB file of the machine is used.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"

namespace zep::testing {

// One object of the helper's table. Types as pass_persist names them:
// "string", "octet" (value in hex, "01 0a ff"), "integer", "objectid", ...
struct SnmpObject {
  std::string oid;  // numeric, no leading dot
  std::string type;
  std::string value;
};

// The bytes of `data` as pass_persist's "octet" value.
inline std::string snmp_hex(const std::string& data) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : data) {
    if (!hex.empty()) hex += ' ';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

class SnmpAgent {
 public:
  static constexpr const char* kSubtree = "1.3.6.1.4.1.258";

  SnmpAgent(const std::string& address, const std::string& community, const std::string& description,
            const std::vector<SnmpObject>& objects) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepsnmp.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    {
      std::ofstream table(folder_ / "objects.txt");
      for (const SnmpObject& object : objects) table << object.oid << ' ' << object.type << ' ' << object.value << '\n';
    }
    const std::filesystem::path helper = folder_ / "objects.py";
    std::ofstream(helper) << "#!/usr/bin/python3\n"
                          << "import sys\n"
                          << "rows = []\n"
                          << "for line in open('" << (folder_ / "objects.txt").string() << "'):\n"
                          << "    oid, kind, value = line.rstrip('\\n').split(' ', 2)\n"
                          << "    rows.append((tuple(int(p) for p in oid.split('.')), oid, kind, value))\n"
                          << "rows.sort()\n"
                          << "def key(text):\n"
                          << "    return tuple(int(p) for p in text.strip().strip('.').split('.'))\n"
                          << "def answer(row):\n"
                          << "    print('.' + row[1]); print(row[2]); print(row[3])\n"
                          << "for command in sys.stdin:\n"
                          << "    command = command.strip()\n"
                          << "    if command == 'PING':\n"
                          << "        print('PONG')\n"
                          << "    elif command in ('get', 'getnext'):\n"
                          << "        wanted = key(sys.stdin.readline())\n"
                          << "        found = [r for r in rows if (r[0] == wanted if command == 'get' else r[0] > wanted)]\n"
                          << "        answer(found[0]) if found else print('NONE')\n"
                          << "    elif command == 'set':\n"
                          << "        sys.stdin.readline(); sys.stdin.readline(); print('not-writable')\n"
                          << "    sys.stdout.flush()\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    start(address, community, description, helper.string());
  }

  // An agent whose pass_persist helper is a program of the caller's.
  struct Helper {
    explicit Helper(std::string path) : program(std::move(path)) {}
    std::string program;
  };
  SnmpAgent(const std::string& address, const std::string& community, const std::string& description,
            const Helper& helper) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepsnmp.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    start(address, community, description, helper.program);
  }

  ~SnmpAgent() {
    if (agent_.started()) {
      ::kill(agent_.pid(), SIGTERM);
      if (agent_.wait_exit(std::chrono::seconds(5)) == ChildProcess::kNotExited) agent_.kill();
    }
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  // True once the agent says it runs (within 10 s).
  bool ready() const {
    for (int i = 0; i < 200 && agent_.started(); ++i) {
      std::ifstream in(log_);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("NET-SNMP version") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  void start(const std::string& address, const std::string& community, const std::string& description,
             const std::string& helper) {
    std::ofstream(folder_ / "snmpd.conf") << "agentaddress udp:" << address << ":161\n"
                                          << "rocommunity " << community << "\n"
                                          << "sysdescr " << description << "\n"
                                          << "pass_persist ." << kSubtree << ' ' << helper << "\n";
    log_ = folder_ / "snmpd.log";
    // Ends with the test process even when a case crashes.
    agent_ = ChildProcess({"/usr/bin/setpriv", "--pdeathsig", "TERM", "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + folder_.string(), "MIBS=", "/usr/sbin/snmpd",
                           "-f", "-C", "-c", (folder_ / "snmpd.conf").string(), "-Lf", log_.string(),
                           "-p", (folder_ / "snmpd.pid").string()});
  }

  std::filesystem::path folder_;
  std::filesystem::path log_;
  ChildProcess agent_{std::vector<std::string>{}};
};

}  // namespace zep::testing
