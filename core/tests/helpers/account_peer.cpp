// A second process for the account tests: it starts the fax core from the
// Quorrel.ini of a work folder and runs account calls on command, so that a
// test can meet accounts made or listed by another process.
//
//   account_peer <work folder>
//
// Prints "ready <pid>", then answers one line per command:
//   add <name> <pass> <admin>      -> "add <QuorrelAccountAdd result>"
//   list <name|-> <pass|-> <key0>  -> "list <result> <num> <sum of the first
//                                     account's five private ids>"
//   check <name> <pass|->          -> "check <result> <sum of the private ids>"
//   arm <point>                    -> "arm": the process ends itself (SIGKILL)
//                                     when it next reaches that kill point
//   delbook <id>                   -> "delbook <QuorrelAddressDeleteBook result>"
// "-" stands for NULL. At the end of its input it unloads the core.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "account.h"
#include "address_book.h"
#include "core_peer.h"
#include "startup.h"
#include "zep/quorrel_records.h"

namespace q = zep::quorrel;

namespace {


const char* or_null(const std::string& word) { return word == "-" ? nullptr : word.c_str(); }

int32_t private_sum(const QUORREL_ACNTINFO& info) {
  return info.faxlog_send + info.faxlog_recv + info.faxlog_stock + info.faxlog_recycle + info.address;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = zep::testing::start_core_peer(argc, argv); failed != 0) return failed;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream args(line);
    std::string command, name, pass;
    args >> command >> name >> pass;
    if (command == "add") {
      QUORREL_ACNTPARAM param{};
      args >> param.admin;
      pass.copy(param.pass, sizeof param.pass - 1);
      std::cout << "add " << q::AccountAdd(0, name.c_str(), &param) << std::endl;
    } else if (command == "list") {
      int key0 = 0;
      args >> key0;
      QUORREL_QUERY query{};
      query.key[0] = static_cast<uint8_t>(key0);
      query.num = 16;
      std::vector<unsigned char> bytes(sizeof(QUORREL_ACNTLIST) + 16 * sizeof(QUORREL_ACNTINFO));
      auto* list = reinterpret_cast<QUORREL_ACNTLIST*>(bytes.data());
      const int32_t result = q::AccountGetList(or_null(name), or_null(pass), list, &query);
      std::cout << "list " << result << ' ' << list->num << ' ' << (list->num > 0 ? private_sum(list->info[0]) : 0)
                << std::endl;
    } else if (command == "check") {
      QUORREL_ACNTINFO info{};
      const int32_t result = q::AccountCheckPass(name.c_str(), or_null(pass), &info);
      std::cout << "check " << result << ' ' << private_sum(info) << std::endl;
    } else if (command == "arm") {
      ::setenv("ZEP_KILL_POINT", name.c_str(), 1);
      std::cout << "arm" << std::endl;
    } else if (command == "delbook") {
      std::cout << "delbook " << q::AddressDeleteBook(std::stoi(name)) << std::endl;
    } else {
      std::cout << "unknown" << std::endl;
    }
  }
  q::process_detach();
  return 0;
}
