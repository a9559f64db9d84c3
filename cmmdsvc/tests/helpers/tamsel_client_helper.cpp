// A client process of the device command service for the tests: it takes
// one request a line on standard input and answers one line on standard
// output, through zep::tamsel::Client (or, for the faults a client can
// commit, by hand).
//
//   tamsel_client_helper <prefix> <directory path> <object timeout ms> [pipe]
//
//   open | close              -> "<result>"
//   send HEX                  -> "<result> <reply hex>"
//   read N                    -> "<result> <bytes hex>"
//   write HEX                 -> "<result> <written>"
//   powersave                 -> "1" when the demand buffer's flag was set
//   quit                      -> "1" when UM_QUIT was posted
//   stop-pipe                 -> "1" when a stop record went into the pipe
//   hang                      -> posts UM_CMMD_SEND and never writes the request; "posted"
//   rawlen N                  -> a send whose length word says N, whatever the
//                                buffer holds: "<result> <reply length>"
//   ids                       -> "<thread id> <process id>"
// End of input ends the helper.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "../hex_text.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/tamsel_wait.h"
#include "zep/tamsel_client.h"
#include "zep/windows.h"

namespace {

// The service's main thread, the owner of its hidden window.
uint32_t service_thread() {
  const auto window = zep::windows::find_window(zep::tamsel::kWindowClass, "");
  const auto info = window ? zep::windows::window_info(*window) : std::nullopt;
  return info ? info->thread : 0;
}

// A send request done by hand, with a length word the client would never
// write.
std::string raw_length_send(const std::string& prefix, int32_t length) {
  namespace t = zep::tamsel;
  auto send = zep::SharedMemory::open(prefix + t::kSendBufferSuffix);
  auto reply = zep::SharedMemory::open(prefix + t::kReplyBufferSuffix);
  auto demand = zep::SharedMemory::open(prefix + t::kDemandBufferSuffix, t::kDemandBufferSize);
  if (!send.valid() || !reply.valid() || !demand.valid()) return "no-buffers";
  auto* d = static_cast<t::DemandBuffer*>(demand.data());
  auto* r = static_cast<t::ReplyBufferHead*>(reply.data());
  const auto me = static_cast<int32_t>(zep::messages::current_thread_id());
  zep::messages::post(service_thread(), t::kCommandSend, static_cast<uint32_t>(me), ::getpid());
  const auto never = [] { return false; };
  const std::chrono::milliseconds limit(10000);
  if (t::poll_until([&] { return t::load_shared(d->serving_id) == me; }, never, limit) != t::WaitEnd::kMet)
    return "no-turn";
  t::store_shared(static_cast<t::SendBufferHead*>(send.data())->length, length);
  if (t::poll_until([&] { return t::load_shared(r->length) >= 0; }, never, limit) != t::WaitEnd::kMet)
    return "no-reply";
  const std::string answer = std::to_string(t::load_shared(r->result)) + " " + std::to_string(t::load_shared(r->length));
  t::store_shared(d->serving_id, 0);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  zep::tamsel::ClientSettings settings;
  settings.prefix = argv[1];
  settings.directory_path = argv[2];
  settings.object_timeout = std::chrono::milliseconds(std::atoi(argv[3]));
  settings.use_pipe = argc > 4 && std::string(argv[4]) == "pipe";
  zep::tamsel::Client client(settings);
  for (std::string line; std::getline(std::cin, line);) {
    const auto blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::vector<uint8_t> bytes;
    if (verb == "open") {
      std::cout << client.open();
    } else if (verb == "close") {
      std::cout << client.close();
    } else if (verb == "send") {
      const int32_t result = client.send(zep::testing::hex_bytes(arg), &bytes);
      std::cout << result << ' ' << zep::testing::hex_text(bytes.data(), bytes.size());
    } else if (verb == "read") {
      const int32_t result = client.read(std::atoi(arg.c_str()), &bytes);
      std::cout << result << ' ' << zep::testing::hex_text(bytes.data(), bytes.size());
    } else if (verb == "write") {
      int32_t written = 0;
      const int32_t result = client.write(zep::testing::hex_bytes(arg), &written);
      std::cout << result << ' ' << written;
    } else if (verb == "powersave") {
      std::cout << client.set_power_save_flag();
    } else if (verb == "quit") {
      std::cout << client.request_quit();
    } else if (verb == "stop-pipe") {
      std::cout << zep::tamsel::post_pipe_message(0, 0, 0);
    } else if (verb == "hang") {
      zep::messages::post(service_thread(), zep::tamsel::kCommandSend, zep::messages::current_thread_id(),
                          ::getpid());
      std::cout << "posted";
    } else if (verb == "rawlen") {
      std::cout << raw_length_send(settings.prefix, std::atoi(arg.c_str()));
    } else if (verb == "ids") {
      std::cout << zep::messages::current_thread_id() << ' ' << ::getpid();
    } else {
      std::cout << "?";
    }
    std::cout << std::endl;
  }
  return 0;
}
