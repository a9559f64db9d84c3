// zepfax-job: the fax printer's work on one print job, started by the backend
// zepfax as the printing user, with the document (PDF, as CUPS makes it of
// text, PostScript and images) on standard input.
//
// CUPS's temporary folder (TMPDIR) is not the user's: the job drops it at
// once, so that it finds the user's folders (the image library's lock
// namespace among them) as the user's own programs do.
//
// The steps, in order; each failure ends the job with CUPS's "failed" and an
// "ERROR:" line, leaving the fax document as it was:
//   1. the folders of the fax programs' settings chain (Directory Path,
//      Setting Path, Debug Log Path); the fax document is the Setting Path's
//      Norbel.cfg [Configuration] "TIFFFILE NAME" (a plain file name), its
//      lock the image library's lock "OBJECT NAME";
//   2. the document into a private folder of ours (mode 0700); only a PDF
//      (starting with "%PDF-") is taken: a job printed raw could hand
//      Ghostscript a PostScript program;
//   3. Ghostscript renders it there as a G4 TIFF at 200 dpi, argument vector,
//      -dSAFER, with that folder as its only temporary folder, five minutes
//      at most; the image library's check of every page refuses a page
//      larger than the fax document's readers take;
//   4. the fax-document lock, tried every 200 ms for as long as it takes; a
//      cancel of the job ends the wait (and the job);
//   5. the image library appends the pages to the fax document (made when
//      missing): a new file renamed over it, so it is whole or as it was;
//   6. the lock is given back and the private folder removed;
//   7. the send program Tollan of the Directory Path is started without an
//      argument, on its own (send_program_start.h says with what).
// The job's title and options are never looked at.
#include <cups/backend.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "child_run.h"
#include "send_program_start.h"
#include "zep/library.h"
#include "zep/paths.h"
#include "zep/pixmont.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zep::faxprinter::CancelSignal;
using zep::faxprinter::RunEnd;

constexpr const char* kGhostscript = "/usr/bin/gs";
constexpr auto kRenderLimit = std::chrono::minutes(5);
constexpr auto kLockPoll = std::chrono::milliseconds(200);
constexpr const char* kDefaultFaxDocument = "FaxTemp.tif";
constexpr const char* kSendProgram = "Tollan";
constexpr const char* kMessageLog = "ZepFaxMessages.log";
constexpr std::string_view kPdfStart = "%PDF-";

void say(const char* level, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", level, text.c_str());
  std::fflush(stderr);
}

int fail(const std::string& text) {
  say("ERROR", text);
  return CUPS_BACKEND_FAILED;
}

std::string chain_value(const char* value_name) {
  char buffer[zep::settings::kPathBufferSize] = {};
  if (!GetCfgSubkeyValue(zep::settings::kFaxSubkey, value_name, buffer)) return {};
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// The value of `name` in our environment, which then no longer holds it.
std::string take_variable(const char* name) {
  const char* value = std::getenv(name);
  std::string taken = value != nullptr ? value : "";
  ::unsetenv(name);
  return taken;
}

// A folder of ours for the job's files, removed with them at the end: in
// CUPS's temporary folder when the user may make one there, else in /tmp.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& cups_temp) {
    std::vector<fs::path> bases;
    if (!cups_temp.empty() && cups_temp[0] == '/') bases.emplace_back(cups_temp);
    bases.emplace_back("/tmp");
    for (const fs::path& base : bases) {
      std::string pattern = (base / "zepfax.XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
        return;
      }
    }
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Standard input into `file`; false when it fails or holds nothing.
bool save_input(const fs::path& file) {
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return false;
  char buffer[65536];
  uint64_t total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
    total += static_cast<uint64_t>(n);
  }
  return ::close(out) == 0 && ok && total > 0;
}

// True when `file` starts as a PDF does.
bool starts_as_pdf(const fs::path& file) {
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char start[kPdfStart.size()] = {};
  const ssize_t n = ::read(in, start, sizeof start);
  ::close(in);
  return n == static_cast<ssize_t>(sizeof start) && std::string_view(start, sizeof start) == kPdfStart;
}

// The image library's calls that the fax printer makes.
struct Pixmont {
  zep::library::Library library;
  decltype(&ImgCreateObject) create = nullptr;
  decltype(&ImgReleaseObject) release = nullptr;
  decltype(&ImgTiffMerge) merge = nullptr;
  decltype(&ImgTiffPageGet) page_get = nullptr;
  decltype(&ImgTiffCheck) check = nullptr;

  explicit Pixmont(const fs::path& folder) : library(zep::library::Library::open_in_folder(folder, "Pixmont.dll")) {
    create = library.function<decltype(&ImgCreateObject)>("ImgCreateObject");
    release = library.function<decltype(&ImgReleaseObject)>("ImgReleaseObject");
    merge = library.function<decltype(&ImgTiffMerge)>("ImgTiffMerge");
    page_get = library.function<decltype(&ImgTiffPageGet)>("ImgTiffPageGet");
    check = library.function<decltype(&ImgTiffCheck)>("ImgTiffCheck");
  }
  bool bound() const { return create && release && merge && page_get && check; }
};

// A held lock, given back when the hold ends.
class LockHold {
 public:
  LockHold(Pixmont& pixmont, int32_t handle) : pixmont_(pixmont), handle_(handle) {}
  ~LockHold() {
    if (pixmont_.release(&handle_) != PIXMONT_RELEASED) say("WARNING", "The fax document's lock was not given back.");
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  Pixmont& pixmont_;
  int32_t handle_;
};

enum class LockEnd { kTaken, kCancelled, kFailed };

// Takes the lock, polling every kLockPoll while another holds it.
LockEnd take_lock(Pixmont& pixmont, const std::string& name, CancelSignal& cancel, int32_t& handle) {
  bool said = false;
  for (;;) {
    int32_t no_wait = 0;
    handle = pixmont.create(name.c_str(), &no_wait);
    if (handle == PIXMONT_LOCK_ERROR) return LockEnd::kFailed;
    if (handle != PIXMONT_LOCK_HELD) return LockEnd::kTaken;
    if (!said) {
      say("INFO", "Waiting for the fax document.");
      said = true;
    }
    if (cancel.wait(kLockPoll)) return LockEnd::kCancelled;
  }
}

int run_job() {
  const std::string cups_temp = take_variable("TMPDIR");
  CancelSignal cancel;
  if (!cancel.ok()) return fail("The job's cancel cannot be watched.");

  // 1. Folders and names.
  const std::string directory_path = chain_value(zep::settings::kDirectoryPath);
  const std::string setting_path = chain_value(zep::settings::kSettingPath);
  std::string log_path = chain_value(zep::settings::kDebugLogPath);
  if (directory_path.empty() || setting_path.empty())
    return fail("The fax programs' folders are not set (Directory Path, Setting Path).");
  if (log_path.empty()) log_path = setting_path;
  const fs::path norbel = zep::paths::resolve_case_insensitive(fs::path(setting_path) / "Norbel.cfg");
  const std::string document_name =
      zep::profile::get_string(norbel, "Configuration", "TIFFFILE NAME", kDefaultFaxDocument);
  if (!plain_file_name(document_name)) return fail("Norbel.cfg names no plain fax document file: " + document_name);
  const std::string lock_name = zep::profile::get_string(norbel, "Configuration", "OBJECT NAME", "");
  const fs::path fax_document = fs::path(setting_path) / document_name;

  Pixmont pixmont(directory_path);
  if (!pixmont.bound()) return fail("The image library cannot be bound: " + pixmont.library.error());

  // 2. The document into a folder of ours.
  PrivateFolder folder(cups_temp);
  if (folder.path().empty()) return fail("No private folder can be made for the job.");
  const fs::path document = folder.path() / "document.pdf";
  const fs::path pages = folder.path() / "pages.tif";
  if (!save_input(document)) return fail("The printed document is empty or cannot be read.");
  if (!starts_as_pdf(document)) return fail("The printed document is no PDF.");

  // 3. Rendering.
  say("INFO", "Rendering the document.");
  std::vector<std::string> environment = zep::faxprinter::job_environment(environ);
  // Ghostscript's temporary folder, which -dSAFER leaves it free to read and
  // write: ours alone.
  std::vector<std::string> render_environment;
  for (const std::string& entry : environment)
    if (entry.rfind("TEMP=", 0) != 0 && entry.rfind("TMP=", 0) != 0) render_environment.push_back(entry);
  zep::faxprinter::set_variable(render_environment, "TMPDIR", folder.path().string());
  const zep::faxprinter::RunOutcome rendered = zep::faxprinter::run_bounded(
      {kGhostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4", "-r200",
       "-sOutputFile=" + pages.string(), document.string()},
      folder.path().string(), render_environment, kRenderLimit, cancel);
  switch (rendered.end) {
    case RunEnd::kCancelled: return CUPS_BACKEND_CANCEL;
    case RunEnd::kTimedOut: return fail("Rendering took longer than five minutes.");
    case RunEnd::kNotStarted: return fail("Ghostscript cannot be started.");
    case RunEnd::kExited: break;
  }
  int32_t page_count = 0;
  if (rendered.exit_code != 0 || pixmont.page_get(pages.c_str(), &page_count) != PIXMONT_OK || page_count < 1)
    return fail("The document cannot be rendered (Ghostscript ended with " + std::to_string(rendered.exit_code) + ").");
  // Every page as the fax document's readers take it (a page larger than
  // their bound is not).
  if (pixmont.check(pages.c_str()) != PIXMONT_TIFF_USABLE)
    return fail("A page of the document is larger than a fax page can be.");

  // 4. to 6. Onto the fax document under its lock.
  {
    int32_t handle = 0;
    switch (take_lock(pixmont, lock_name, cancel, handle)) {
      case LockEnd::kCancelled: return CUPS_BACKEND_CANCEL;
      case LockEnd::kFailed: return fail("The fax document's lock cannot be taken.");
      case LockEnd::kTaken: break;
    }
    LockHold hold(pixmont, handle);
    int32_t zero1 = 0, zero2 = 0;
    if (pixmont.merge(pages.c_str(), fax_document.c_str(), &zero1, &zero2) != PIXMONT_OK)
      return fail("The pages cannot be added to the fax document " + fax_document.string() + ".");
  }
  say("INFO", std::to_string(page_count) + " page(s) added to the fax document.");

  // 7. The send program, to show the document.
  const fs::path send_program = fs::path(directory_path) / kSendProgram;
  if (::access(send_program.c_str(), X_OK) != 0) {
    say("WARNING", "The send program " + send_program.string() + " is missing; the document waits.");
    return CUPS_BACKEND_OK;
  }
  const std::optional<zep::faxprinter::DesktopSession> session = zep::faxprinter::graphical_session(
      ::getuid(), zep::faxprinter::variable(environment, "XDG_RUNTIME_DIR").value_or(""));
  const zep::faxprinter::SendProgramStart plan = zep::faxprinter::plan_send_program_start(
      std::move(environment), session, directory_path, fs::path(log_path) / kMessageLog);
  if (!plan.start) {
    say("INFO", "No desktop session and no send program running: the document waits.");
    return CUPS_BACKEND_OK;
  }
  if (!zep::faxprinter::start_detached(send_program.string(), directory_path, plan.environment))
    say("WARNING", "The send program cannot be started; the document waits.");
  return CUPS_BACKEND_OK;
}

}  // namespace

int main() {
  try {
    return run_job();
  } catch (...) {
    return fail("The fax printer failed.");
  }
}
