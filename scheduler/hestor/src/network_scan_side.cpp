// NetworkScanSide of network_scan_side.h.
#include "zep/hestor/network_scan_side.h"

#include <QCoreApplication>
#include <QObject>
#include <QMetaObject>
#include <QThread>

#include <mutex>

#include "zep/hestor/scheduler_program.h"
#include "zep/scheduler/document_manager.h"
#include "zep/scheduler/viewer_checks.h"

namespace zep::hestor {

namespace {

// Puts the network scan receiver behind the ScanSide calls of the scheduler program. attach builds
// the receiver with callbacks that post commands and paths to the main window, show boxes and
// start programs; until then the forwarding methods do nothing or return a neutral value or
// kNotAvailable. Callbacks may run on the receive service's thread, so the test below picks a
// direct call on the application's thread or a queued one. With no application object it picks the
// direct call, since there is no event loop to queue to.
bool on_window_thread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application == nullptr || QThread::currentThread() == application->thread();
}

}  // namespace

// A QObject belongs to the thread that creates it, so this constructor must run on the window
// thread for the calls queued to window_thread_ to arrive there. Destroying it also discards calls
// still queued.
NetworkScanSide::NetworkScanSide(std::function<void(const std::string&)> box)
    : box_(std::move(box)), window_thread_(std::make_unique<QObject>()) {}

NetworkScanSide::~NetworkScanSide() = default;

// The callbacks keep a reference to the program and a pointer to this object, so both must outlive
// receive_.
void NetworkScanSide::attach(SchedulerProgram& program) {
  program_ = &program;
  scheduler::ApplicationLauncher launch = [this](const std::string& command_line) { return this->launch(command_line); };
  scheduler::ScanPosts posts;
  posts.command = [&program](uint16_t command, int64_t lparam) {
    const auto window = program.main_window();
    // main_window() is empty before create_window stores the id and after shutdown clears it; the
    // post then reports false instead of going to window 0.
    return window && program.post_command(*window, command, lparam);
  };
  posts.path = [&program](uint16_t command, std::string path) {
    const auto window = program.main_window();
    return window && program.post_path(*window, command, std::move(path));
  };
  // A box asked for on the service's thread is shown by the window thread;
  // the service goes on, so that the exit's SorvinEnd never waits for a box
  // that waits for the window thread.
  posts.box = [this](const std::string& text_key) {
    if (!box_) return;
    if (on_window_thread()) return box_(text_key);
    // box and key are copied because the lambda runs after this call has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [box = box_, text_key] { box(text_key); },
                              Qt::QueuedConnection);
  };
  receive_ = std::make_unique<scheduler::ScanReceive>(program, std::move(launch), std::move(posts));
}

int32_t NetworkScanSide::launch(const std::string& command_line) {
  // Before attach there is no launcher, so a failure is only returned and no box is shown.
  if (program_ == nullptr) return scheduler::StartCommandLine(command_line);
  if (on_window_thread()) return program_->launcher().launch(command_line);
  // The receive callback starts programs directly: it holds the scan lock,
  // which the window thread may be waiting for, so it never waits on that
  // thread. The failure box goes there, behind the launcher's busy flags.
  const int32_t result = scheduler::StartCommandLine(command_line);
  if (result != scheduler::kLaunchStarted) {
    // The lambda takes the program pointer by value, so it does not reach through this object when
    // it runs later.
    SchedulerProgram* program = program_;
    QMetaObject::invokeMethod(window_thread_.get(), [program] { program->launcher().show_start_failure(); },
                              Qt::QueuedConnection);
  }
  return result;
}

ScanSide::Switches NetworkScanSide::load_library() {
  if (!receive_) return {};
  scheduler::ScanReceive::Switches loaded;
  receive_->load_library(loaded);
  Switches switches;
  switches.lpd_receive = loaded.lpd_receive;
  switches.address_registration = loaded.address_registration;
  return switches;
}

void NetworkScanSide::free_library() {
  if (receive_) receive_->free_library();
}

int32_t NetworkScanSide::lpd_receive_start() {
  return receive_ ? receive_->lpd_receive_start() : kNotAvailable;
}

void NetworkScanSide::lpd_receive_end() {
  if (receive_) receive_->lpd_receive_end();
}

int32_t NetworkScanSide::scanner_data_reload(ZEP_SYSTEM_TABLE&, bool start) {
  return receive_ ? receive_->scanner_data_reload(start) : kNotAvailable;
}

void NetworkScanSide::address_registration_stop() {
  if (receive_) receive_->address_registration_stop();
}

void NetworkScanSide::viewer(ZEP_SYSTEM_TABLE&, const std::string& file) {
  if (receive_) receive_->hand_off().open(file);
}

int32_t NetworkScanSide::document_manager_check() {
  return scheduler::DocumentManagerAvailable() ? 0 : kNotAvailable;
}

bool NetworkScanSide::viewer_available() {
  return program_ != nullptr && scheduler::LorvicAvailable(program_->program_folder());
}

std::string NetworkScanSide::viewer_path() {
  if (program_ == nullptr) return {};
  // A missing path becomes an empty string, which application_is_viewer answers with false.
  return scheduler::LorvicPath(program_->table(), program_->program_folder()).value_or("");
}

bool NetworkScanSide::application_is_viewer(const std::string& path) {
  return program_ != nullptr && !path.empty() && scheduler::ScannerApplicationIsLorvic(program_->table(), path) == 1;
}

void NetworkScanSide::hand_off_pending(ZEP_SYSTEM_TABLE&, bool every_entry) {
  if (receive_) receive_->hand_off_pending(every_entry);
}

void NetworkScanSide::release_pending(ZEP_SYSTEM_TABLE&) {
  if (receive_) receive_->release_pending();
}

void NetworkScanSide::release_expired_group() {
  if (!receive_) return;
  scheduler::ScanGroups& groups = receive_->groups();
  // The lock is held over both calls, so the slot that confirm finds is still the same one when
  // initialize resets it. Slot 0 is valid; a negative number means there is none.
  std::lock_guard lock(groups.lock());
  const int32_t slot = groups.confirm(0);
  if (slot >= 0) groups.initialize(slot, true, true);
}

int32_t NetworkScanSide::executing_scan_jobs() { return receive_ ? receive_->groups().confirm_locked(1) : 0; }

}  // namespace zep::hestor
