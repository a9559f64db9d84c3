// Hestor, the resident scheduler: a Qt program without a visible window. Its
// main window is a platform window (class cHestor) whose thread queue Qt's
// event loop serves through a socket notifier. SIGTERM, SIGINT, SIGHUP and a
// desktop logout reach the window as WM_ENDSESSION with wParam true, so every
// way out runs the device side's exit event and the orderly exit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "zep/hestor/scheduler_startup.h"
#include "zep/messages.h"
#include "zep/pool_threads_end.h"
#include "zep/windows.h"

namespace {

// The write end of the signal pipe; the handler only writes one byte.
int g_signal_pipe = -1;

extern "C" void on_end_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe, &byte, 1);
  errno = saved;
}

bool install_end_signals(std::array<int, 2>& pipe_ends) {
  if (::pipe2(pipe_ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_signal_pipe = pipe_ends[1];
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
  return true;
}

void post_end_session(zep::hestor::SchedulerProgram& program) {
  if (const auto window = program.main_window())
    zep::windows::post(*window, zep::hestor::kWmEndSession, 1, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // The program folder, which holds BravCtrl.cfg, is the current folder.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) std::filesystem::current_path(program.parent_path(), error);
  const std::string command_line = zep::hestor::CommandLineText(argc, argv);
  // Hestor shows no window of its own: without a display (a shell, a
  // service) it runs on the offscreen platform instead of failing to start,
  // so "-remove" and the resident start work anywhere.
  const auto unset = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
  };
  if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  zep::messages::ThreadQueue queue;
  if (!queue.valid()) return 0;
  std::array<int, 2> signal_pipe{-1, -1};
  if (!install_end_signals(signal_pipe)) return 0;

  std::unique_ptr<zep::hestor::SchedulerProgram> scheduler = zep::hestor::SchedulerStartup(command_line);
  if (!scheduler || scheduler->ended()) return 0;

  QSocketNotifier queue_notifier(queue.fd(), QSocketNotifier::Read);
  QObject::connect(&queue_notifier, &QSocketNotifier::activated, [&] {
    zep::windows::dispatch_pending(queue, {}, [&](int exit_code) { app.exit(exit_code); });
  });
  QSocketNotifier end_signals(signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(&end_signals, &QSocketNotifier::activated, [&] {
    char bytes[16];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    post_end_session(*scheduler);
  });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [&] { post_end_session(*scheduler); });

  const int exit_code = app.exec();
  scheduler.reset();
  return exit_code;
}
