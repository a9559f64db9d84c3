// Tamsel, the device command service: owns the directly connected device's
// port and serves its clients one request at a time (command_service.cpp).
//
// Start: the system table from the program folder's settings; the send,
// reply and demand buffers (a second copy of the service stops here, since
// they exist); the port library Rostal.so from the Directory Path; the hidden
// window "cTamselDummyWindow", whose owner thread (this main thread) the
// clients post to, made last so that only a copy able to serve shows one;
// the busy matrix; the pipe thread; the message loop.
// End: the loop's quit message (UM_QUIT, a failed open, the window destroyed
// at the end of the session); the pipe thread stopped, buffers released.
//
// SIGTERM, SIGINT and SIGHUP stand for the end of the session: a signal
// thread turns them into WM_ENDSESSION 1 to the hidden window, so the
// recovery runs on the main thread between two requests, never inside one.
// Debugger lines go to standard error; everything else to the ring log.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "command_service.h"
#include "port_library.h"
#include "service_buffers.h"
#include "pipe_receiver.h"
#include "zep/paths.h"
#include "zep/ring_log.h"
#include "zep/system_table_builder.h"
#include "zep/tamsel_buffers.h"
#include "zep/text.h"
#include "zep/windows.h"

namespace {

namespace tamsel = zep::tamsel;

constexpr uint32_t kWmEndSession = 0x0016;
constexpr int kExitCode = 0;  // the service always ends with 0
constexpr int kStopSignal = SIGUSR2;  // ends the signal thread at the end

void log(const ZEP_SYSTEM_TABLE& table, int32_t code, const char* text) { WriteBravLog(&table, code, text, 0); }

void debugger_line(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// The signals of the end of the session, blocked in every thread (set before
// any thread starts) and taken by the signal thread alone.
sigset_t session_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, kStopSignal}) sigaddset(&set, sig);
  return set;
}

// Turns the session's end signals into WM_ENDSESSION 1 for `window`.
class SignalThread {
 public:
  explicit SignalThread(zep::windows::WindowId window)
      : thread_([window] {
          const sigset_t set = session_signals();
          for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == kStopSignal) return;
            zep::windows::post(window, kWmEndSession, 1, 0);
          }
        }) {}
  ~SignalThread() {
    pthread_kill(thread_.native_handle(), kStopSignal);
    thread_.join();
  }
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

 private:
  std::thread thread_;
};

int run() {
  // The program folder is the current folder: BravCtrl.cfg is read there.
  const auto folder = zep::paths::program_path().parent_path();
  if (::chdir(folder.c_str()) != 0) debugger_line("Tamsel: program folder not entered");
  const sigset_t signals = session_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // 1. The system table.
  ZEP_SYSTEM_TABLE table{};
  zep::system_table::CapabilityRecords records;
  zep::system_table::ProtocolValues values;
  if (LoadSystemTable(&table, records, &values) != zep::system_table::kBuilt) {
    log(table, 0, "★ レジストリ不備");
    return kExitCode;
  }

  log(table, 0, "★ Tamsel 起動");
  // 3, 4. The buffers; one that exists already means another copy runs.
  tamsel::ServiceBuffers buffers;
  const auto log_line = [&table](int32_t code, const std::string& text) { log(table, code, text.c_str()); };
  using Which = tamsel::ServiceBuffers::Which;
  const std::pair<Which, const char*> steps[] = {
      {Which::kSend, "★[WinMain] CmmdCreateSendBuffer 失敗"},
      {Which::kReply, "★[WinMain] CmmdCreateRespBuffer 失敗"},
      {Which::kDemand, "★[WinMain] CmmdCreateDemandBuffer 失敗"},
  };
  for (const auto& [which, failure] : steps) {
    if (!buffers.create(which, table, static_cast<std::size_t>(std::max(values.buffer_size, 0)), log_line)) {
      log(table, 0, failure);
      log(table, 0, "★[WinMain] 初期処理 失敗");
      buffers.release();
      log(table, 0, "★Tamsel 終了 (=戻り値)");
      return kExitCode;
    }
  }

  // The port library; without it there is nothing to serve.
  tamsel::PortLibrary port;
  if (!port.bind(std::string(zep::text::read_field(table.DirectoryPath)))) {
    log(table, 0, ("★[WinMain] Rostal " + port.why()).c_str());
    buffers.release();
    log(table, 0, "★Tamsel 終了 (=戻り値)");
    return kExitCode;
  }

  // 2. The hidden window on the main thread's queue, made once the buffers
  //    are ours: clients take its owner for the service, so a copy that
  //    loses the buffers never shows one.
  zep::messages::ThreadQueue queue;
  std::unique_ptr<tamsel::CommandService> service;
  std::unique_ptr<zep::windows::Window> window;
  if (queue.valid()) {
    window = zep::windows::Window::create(tamsel::kWindowClass, "", [&](const zep::messages::Message& msg) -> int64_t {
      if (msg.id == kWmEndSession) {
        if (service && service->end_session(msg.wparam) && window) window->destroy();
      } else if (msg.id == zep::messages::kWmDestroy) {
        queue.post_quit(0);
      }
      return 0;
    });
  }
  if (!window) {
    log(table, 0, "★ Tamsel DummyWindow Create Error");
    buffers.release();
    log(table, 0, "★Tamsel 終了 (=戻り値)");
    return kExitCode;
  }

  // 5. The busy matrix.
  service = std::make_unique<tamsel::CommandService>(table, records, values, buffers, port, queue);
  service->load_matrix();

  // 6. The pipe thread, the signals, the loop.
  int32_t result = 0;
  {
    tamsel::PipeReceiver pipe;
    pipe.start(queue.thread_id(), debugger_line);
    SignalThread signal_thread(window->id());
    zep::windows::run_message_loop(queue, [&](const zep::messages::Message& msg) { service->handle(msg); });
    pipe.stop();
  }
  service.reset();
  window.reset();
  buffers.release();
  records.free();
  log(table, result, "★Tamsel 終了 (=戻り値)");
  return kExitCode;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (...) {
    return kExitCode;
  }
}
