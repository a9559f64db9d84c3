// The fax printer on a real CUPS server with Debian's policies: documents
// printed to the queue become pages of the fax document (G4, 200 dpi) and
// start the send program (a stand-in that records how it was started); jobs
// of another user or claiming another user, documents that are no PDF or
// cannot be rendered, pages too large for a fax page and a cancel while the
// fax document's lock is held leave the fax document as it was; a root of
// another user is worked on as that user, whom another user can neither
// print for nor stop. Runs as root (cupsd runs the backend as root).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fax_printer_queue.h"
#include "local_user.h"
#include "temp_root.h"
#include "tiff_pages.h"
#include "zep/messages.h"
#include "zep/pixmont.h"
#include "zep/windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::testing::ChildProcess;
using zep::testing::FaxPrinterQueue;

constexpr uid_t kNobody = 65534;
constexpr const char* kCaption = "Send Panel";
constexpr const char* kLockName = "Pellmark TIFF Object";

fs::path bin() { return fs::path(std::string(ZEP_TEST_BIN_DIR)); }

using zep::testing::TiffPage;

std::string bytes_of(const fs::path& file) { return zep::testing::file_bytes(file); }
std::vector<TiffPage> pages_of(const fs::path& file) { return zep::testing::read_tiff_pages(file); }

// What the send program's stand-in recorded: its keys, each with its values.
std::multimap<std::string, std::string> read_record(const fs::path& file) {
  std::multimap<std::string, std::string> record;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) record.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return record;
}

std::map<std::string, std::string> environment_of(const std::multimap<std::string, std::string>& record) {
  std::map<std::string, std::string> environment;
  auto [from, to] = record.equal_range("env");
  for (auto it = from; it != to; ++it) {
    const std::size_t eq = it->second.find('=');
    environment[it->second.substr(0, eq)] = it->second.substr(eq + 1);
  }
  return environment;
}

// Waits up to `limit` for `name` to appear in `folder` (renamed into place).
bool wait_for_file(const fs::path& folder, const std::string& name, std::chrono::milliseconds limit) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CREATE);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool found = fs::exists(folder / name);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) > 0) {
      char events[4096];
      while (read(fd, events, sizeof events) > 0) {
      }
    }
    found = fs::exists(folder / name);
  }
  close(fd);
  return found;
}

// A process started by the code under test must end by itself: wait for it.
bool ended(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Once its starter has ended, the detached program is this test's child
    // (test programs reap their descendants' orphans): reap it here.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  return false;
}

// Gives every entry of `folder` (and the folder) to `uid`.
void give_to(const fs::path& folder, uid_t uid, gid_t gid) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  ASSERT_EQ(::chown(folder.c_str(), uid, gid), 0);
}

// Runs its work when the scope ends, also after a failed assertion.
struct AtEnd {
  std::function<void()> work;
  ~AtEnd() { work(); }
};

// The image library of the build, for the test's own takes of the lock.
struct Pixmont {
  void* handle = dlopen((bin() / "Pixmont.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  decltype(&ImgCreateObject) create = reinterpret_cast<decltype(&ImgCreateObject)>(dlsym(handle, "ImgCreateObject"));
  decltype(&ImgReleaseObject) release =
      reinterpret_cast<decltype(&ImgReleaseObject)>(dlsym(handle, "ImgReleaseObject"));
};

class FaxPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "cupsd runs the backend as root only for a root cupsd";
    // The suite root as setup-root makes it: registry, settings, the
    // Directory Path with the job program, the image library, the labels and
    // the send program's stand-in.
    std::string registry = bytes_of(fs::path(std::string(ZEP_SOURCE_DIR)) / "dist" / "registry" / "machine.reg.in");
    for (std::size_t at; (at = registry.find("@ZEP_ROOT@")) != std::string::npos;)
      registry.replace(at, 10, root_.path().string());
    root_.write("registry/machine.reg", registry);
    root_.write("settings/Norbel.cfg", std::string("[Configuration]\nTIFFFILE NAME=FaxTemp.tif\nOBJECT NAME=") +
                                           kLockName + "\nPRINTER DRIVER NAME=ZepFax\n");
    root_.write("bin/Language.ini", std::string("[NorbelLabelName]\nFormCaption=") + kCaption + "\n");
    ASSERT_TRUE(FaxPrinterQueue::install_job_program(root_.path()));
    fs::copy_file(bin() / "Pixmont.so", root_ / "bin/Pixmont.so");
    fs::copy_file(bin() / "tollan_stand_in", root_ / "bin/Tollan");
    write_documents();
    // Documents that other users print are theirs to read.
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  }

  void write_documents() {
    root_.write("docs/letter.txt", "Dear reader,\n\nthis letter is faxed.\n");
    root_.write("docs/three.ps",
                "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                "72 700 moveto (Page one) show showpage\n72 700 moveto (Page two) show showpage\n"
                "72 700 moveto (Page three) show showpage\n");
    make_pdf("three");
    // A 60 x 60 inch page: 12,000 x 12,000 pixels at 200 dpi, more than a
    // page reader takes.
    root_.write("docs/huge.ps", "%!PS\n<< /PageSize [4320 4320] >> setpagedevice\n"
                                "72 72 moveto /Helvetica findfont 24 scalefont setfont (Huge) show showpage\n");
    make_pdf("huge");
  }
  // docs/<name>.pdf made of docs/<name>.ps.
  void make_pdf(const std::string& name) {
    ChildProcess gs({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
                     "-sOutputFile=" + doc(name + ".pdf"), doc(name + ".ps")});
    ASSERT_EQ(gs.wait_exit(60s), 0);
  }

  fs::path fax_document() const { return root_ / "settings/FaxTemp.tif"; }
  fs::path record() const { return root_ / "bin/Tollan.record"; }
  std::string doc(const std::string& name) const { return (root_ / "docs" / name).string(); }

  // Prints and waits for the job's end; its final state.
  std::optional<ipp_jstate_t> print_and_wait(FaxPrinterQueue& queue, const std::string& file,
                                             const std::string& user = "", const std::vector<std::string>& more = {}) {
    const std::optional<int> job = queue.print(file, user, more);
    if (!job) return std::nullopt;
    return queue.cups().wait_for_job(*job, 90s);
  }

  // The stand-in's record, after it has ended.
  std::multimap<std::string, std::string> started_send_program() {
    if (!wait_for_file(record().parent_path(), record().filename(), 30s)) return {};
    auto recorded = read_record(record());
    const auto pid = recorded.find("pid");
    if (pid != recorded.end()) {
      EXPECT_TRUE(ended(std::stoi(pid->second), 10s));
    }
    fs::remove(record());
    return recorded;
  }

  zep::testing::TempRoot root_;
};

TEST_F(FaxPrinterTest, PrintedDocumentsBecomePagesOfTheFaxDocumentAndStartTheSendProgram) {
  // A first instance of the send program is listed: without a desktop the
  // printer starts the second one offscreen to hand the document over.
  zep::messages::ThreadQueue thread_queue;
  auto first = zep::windows::Window::create("ZepForm", kCaption, [](const auto&) { return int64_t{0}; });
  ASSERT_NE(first, nullptr);
  FaxPrinterQueue queue(root_.path());
  ASSERT_TRUE(queue.ready()) << queue.cups().error_log();

  // Title and options reach no path or command; copies are not made.
  const std::string title = "../../evil title $(touch /tmp/zepfax-title)";
  ASSERT_EQ(print_and_wait(queue, doc("letter.txt"), "", {"-t", title, "-n", "3", "-o", "x=../../y"}),
            IPP_JSTATE_COMPLETED)
      << queue.cups().error_log();
  auto pages = pages_of(fax_document());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(fs::exists("/tmp/zepfax-title"));

  auto started = started_send_program();
  ASSERT_FALSE(started.empty()) << queue.cups().error_log();
  EXPECT_EQ(started.find("argc")->second, "1");
  EXPECT_EQ(started.find("uid")->second, "0");
  EXPECT_EQ(started.find("cwd")->second, (root_ / "bin").string());
  EXPECT_EQ(started.find("session_leader")->second, "1");
  for (const char* fd : {"fd0", "fd1", "fd2"}) EXPECT_EQ(started.find(fd)->second, "/dev/null") << fd;
  const auto environment = environment_of(started);
  EXPECT_EQ(environment.at("ZEP_ROOT"), root_.path().string());
  EXPECT_EQ(environment.at("ZEP_REGISTRY_MACHINE"), (root_ / "registry/machine.reg").string());
  EXPECT_EQ(environment.at("ZEP_IPC_NAMESPACE"), (root_ / "ipc").string());
  EXPECT_EQ(environment.at("QT_QPA_PLATFORM"), "offscreen");
  EXPECT_EQ(environment.at("ZEP_MESSAGE_LOG"), (root_ / "log/ZepFaxMessages.log").string());
  EXPECT_EQ(environment.at("HOME"), "/root");
  EXPECT_EQ(environment.at("PATH"), "/usr/local/bin:/usr/bin:/bin");  // not CUPS's, which leads to its filters
  for (const char* job_variable : {"DEVICE_URI", "PRINTER", "CUPS_SERVERROOT", "CONTENT_TYPE", "TMPDIR", "PPD"})
    EXPECT_EQ(environment.count(job_variable), 0u) << job_variable;

  // A PDF adds its pages after the earlier ones.
  ASSERT_EQ(print_and_wait(queue, doc("three.pdf")), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  pages = pages_of(fax_document());
  ASSERT_EQ(pages.size(), 4u);
  for (const TiffPage& page : pages) {
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX4);
    EXPECT_NEAR(page.xdpi, 200, 0.5);
    EXPECT_NEAR(page.ydpi, 200, 0.5);
    EXPECT_NEAR(page.width, 1654, 2);  // A4 at 200 dpi
  }
  EXPECT_FALSE(started_send_program().empty());
  // The jobs' private folders are gone.
  for (const auto& entry : fs::directory_iterator(queue.cups().temp_folder()))
    EXPECT_NE(entry.path().filename().string().rfind("zepfax.", 0), 0u) << entry.path();
}

TEST_F(FaxPrinterTest, WithoutADesktopOrAFirstInstanceTheDocumentWaits) {
  FaxPrinterQueue queue(root_.path());
  ASSERT_TRUE(queue.ready()) << queue.cups().error_log();
  ASSERT_EQ(print_and_wait(queue, doc("letter.txt")), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  EXPECT_EQ(pages_of(fax_document()).size(), 1u);
  EXPECT_FALSE(wait_for_file(record().parent_path(), record().filename(), 1s));
}

// The printer waits while another holds the fax document; a cancel ends the
// wait with the fax document untouched.
TEST_F(FaxPrinterTest, TheLockHeldElsewhereMakesThePrintWaitOrBeCancelled) {
  Pixmont pixmont;
  ASSERT_NE(pixmont.create, nullptr);
  FaxPrinterQueue queue(root_.path());
  ASSERT_TRUE(queue.ready()) << queue.cups().error_log();
  int32_t no_wait = 0;
  int32_t held = pixmont.create(kLockName, &no_wait);
  ASSERT_GT(held, 0);

  auto job = queue.print(doc("letter.txt"));
  ASSERT_TRUE(job);
  EXPECT_EQ(queue.cups().wait_for_job(*job, 3s), IPP_JSTATE_PROCESSING);
  EXPECT_FALSE(fs::exists(fax_document()));
  EXPECT_EQ(pixmont.release(&held), PIXMONT_RELEASED);
  EXPECT_EQ(queue.cups().wait_for_job(*job, 60s), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  EXPECT_EQ(pages_of(fax_document()).size(), 1u);
  const std::string before = bytes_of(fax_document());

  held = pixmont.create(kLockName, &no_wait);
  ASSERT_GT(held, 0);
  job = queue.print(doc("three.pdf"));
  ASSERT_TRUE(job);
  EXPECT_EQ(queue.cups().wait_for_job(*job, 3s), IPP_JSTATE_PROCESSING);
  ASSERT_TRUE(queue.cups().cancel(*job));
  EXPECT_EQ(queue.cups().wait_for_job(*job, 30s), IPP_JSTATE_CANCELED);
  EXPECT_EQ(pixmont.release(&held), PIXMONT_RELEASED);
  EXPECT_EQ(bytes_of(fax_document()), before);
}

// Jobs that must not or cannot reach the fax document: it stays as it was and
// the queue takes the next job.
TEST_F(FaxPrinterTest, RefusedAndFailedJobsLeaveTheFaxDocument) {
  FaxPrinterQueue queue(root_.path());
  ASSERT_TRUE(queue.ready()) << queue.cups().error_log();
  ASSERT_EQ(print_and_wait(queue, doc("letter.txt")), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  const std::string before = bytes_of(fax_document());
  root_.write("docs/text-named.pdf", "This is no PDF at all.\n");
  std::string binary(4096, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) % 251);
  root_.write("docs/blob.bin", binary);
  // PostScript printed raw reaches the job as it stands: a program that
  // reads another user's file under /tmp (Ghostscript's temporary folder
  // when it has none of its own) onto the page.
  std::string victim_folder = "/tmp/zepvictim.XXXXXX";
  ASSERT_NE(::mkdtemp(victim_folder.data()), nullptr);
  const AtEnd victim_gone{[&] {
    std::error_code ignored;
    fs::remove_all(victim_folder, ignored);
  }};
  const fs::path secret = fs::path(victim_folder) / "secret.txt";
  std::ofstream(secret) << "the other user's secret\n";
  root_.write("docs/steal.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n72 700 moveto\n(" +
                                   secret.string() + ") (r) file 64 string readstring pop show showpage\n");

  const struct {
    const char* what;
    std::string file;
    std::string user;
    std::vector<std::string> options;
    std::optional<ipp_jstate_t> end;  // nullopt: the server refuses the print
  } cases[] = {
      // Another user's job for this root is refused by the backend.
      {"another user's job", doc("letter.txt"), "nobody", {}, IPP_JSTATE_CANCELED},
      // A job claiming to be another user's is not taken: printing needs
      // the printing user's own credentials.
      {"a claimed user", doc("letter.txt"), "", {"-U", "nobody"}, std::nullopt},
      // A file whose extension lies cannot be rendered: the job is aborted.
      {"text named .pdf", doc("text-named.pdf"), "", {}, IPP_JSTATE_ABORTED},
      // Data of no printable type neither.
      {"binary data", doc("blob.bin"), "", {}, IPP_JSTATE_ABORTED},
      // Only a PDF reaches the renderer.
      {"PostScript printed raw", doc("steal.ps"), "", {"-o", "raw"}, IPP_JSTATE_ABORTED},
      {"a harmless PostScript program printed raw", doc("three.ps"), "", {"-o", "raw"}, IPP_JSTATE_ABORTED},
      // A page the fax document's readers would not take.
      {"a huge page printed raw", doc("huge.pdf"), "", {"-o", "raw"}, IPP_JSTATE_ABORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(print_and_wait(queue, c.file, c.user, c.options), c.end) << queue.cups().error_log();
    EXPECT_EQ(bytes_of(fax_document()), before);
  }

  // The queue goes on, a PDF printed raw too.
  ASSERT_EQ(print_and_wait(queue, doc("letter.txt")), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  ASSERT_EQ(print_and_wait(queue, doc("three.pdf"), "", {"-o", "raw"}), IPP_JSTATE_COMPLETED)
      << queue.cups().error_log();
  EXPECT_EQ(pages_of(fax_document()).size(), 5u);
}

// scripts/setup-root --fax-printer, run against the test's server (CUPS's
// tools follow CUPS_SERVER, the step CUPS_SERVERBIN): backend and queue are
// installed, and the queue prints into the root's fax document.
TEST_F(FaxPrinterTest, SetupRootInstallsBackendAndQueue) {
  zep::testing::CupsPeerOptions options;
  options.backends = {bin() / "zepfax"};
  options.set_env = {{"ZEP_IPC_NAMESPACE", (root_ / "ipc").string()}};
  options.debian_policies = true;
  zep::testing::CupsPeer cups(options);
  ASSERT_TRUE(cups.ready()) << cups.error_log();
  fs::remove(cups.server_bin() / "backend" / "zepfax");
  fs::copy_file(bin() / "zepfax", root_ / "bin/zepfax");
  fs::copy_file(bin() / "ZepFax.ppd", root_ / "bin/ZepFax.ppd");
  ::setenv("CUPS_SERVER", cups.server().c_str(), 1);
  ::setenv("CUPS_SERVERBIN", cups.server_bin().c_str(), 1);
  auto set_up = [&](const std::string& printer_name) {
    root_.write("settings/Norbel.cfg", std::string("[Configuration]\nOBJECT NAME=") + kLockName +
                                           "\nPRINTER DRIVER NAME=\"" + printer_name + "\"\n");
    ChildProcess setup({"/bin/bash", std::string(ZEP_SOURCE_DIR) + "/scripts/setup-root", "--fax-printer"},
                       zep::testing::ChildOptions{.pipe_stdout = true});
    return setup.finish(60s);
  };
  // CUPS takes no blank in a queue's name.
  auto result = set_up("Office Fax");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("\"Office Fax\" cannot name a CUPS queue"), std::string::npos) << result.output;
  result = set_up("Office_Fax");
  ::unsetenv("CUPS_SERVER");
  ::unsetenv("CUPS_SERVERBIN");
  ASSERT_EQ(result.exit_code, 0) << result.output << cups.error_log();
  EXPECT_EQ(result.output, "setup-root: fax printer \"Office_Fax\" installed for " + root_.path().string() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat((cups.server_bin() / "backend" / "zepfax").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, 0u);

  ChildProcess lpstat({"/usr/bin/lpstat", "-h", cups.server(), "-v", "Office_Fax"},
                      zep::testing::ChildOptions{.pipe_stdout = true});
  EXPECT_EQ(lpstat.finish(30s).output, "device for Office_Fax: zepfax:" + root_.path().string() + "\n");
  EXPECT_EQ(cups.printer_attribute("Office_Fax", "printer-error-policy"), "abort-job");
  EXPECT_EQ(cups.printer_attribute("Office_Fax", "printer-op-policy"), "authenticated");

  const auto job = cups.print("Office_Fax", doc("letter.txt"));
  ASSERT_TRUE(job);
  EXPECT_EQ(cups.wait_for_job(*job, 90s), IPP_JSTATE_COMPLETED) << cups.error_log();
  EXPECT_EQ(pages_of(fax_document()).size(), 1u);
}

// A root of another user: the job runs as that user, whose files it makes.
TEST_F(FaxPrinterTest, AJobRunsAsTheRootsOwner) {
  ASSERT_NO_FATAL_FAILURE(give_to(root_.path(), kNobody, kNobody));
  FaxPrinterQueue queue(root_.path());
  ASSERT_TRUE(queue.ready()) << queue.cups().error_log();

  EXPECT_EQ(print_and_wait(queue, doc("letter.txt")), IPP_JSTATE_CANCELED) << "root's own job";
  ASSERT_EQ(print_and_wait(queue, doc("letter.txt"), "nobody"), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  struct stat st {};
  ASSERT_EQ(::stat(fax_document().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(pages_of(fax_document()).size(), 1u);
}

// Two local users: the root is the owner's. The other user can neither print
// into the owner's fax document (a claimed user name is refused, their own
// job is not the root's) nor stop the owner's jobs by taking the fixed
// folder name of the owner's lock namespace first. No namespace of the
// test's own: the job finds the owner's as the owner's programs do, in a
// fresh home that has no pointer to one yet.
TEST_F(FaxPrinterTest, AnotherUserNeitherPrintsIntoNorStopsAUsersFaxDocument) {
  const zep::testing::LocalUser owner("o");
  const zep::testing::LocalUser other("x");
  ASSERT_TRUE(owner.made() && other.made());
  ASSERT_NO_FATAL_FAILURE(give_to(root_.path(), owner.uid(), owner.gid()));
  ::unsetenv("ZEP_IPC_NAMESPACE");
  const fs::path taken = "/tmp/zep-" + std::to_string(owner.uid());
  const fs::path pointer = owner.home() / ".cache/zep/ipc-namespace";
  const AtEnd folders_gone{[&] {
    std::string named = bytes_of(pointer);
    while (!named.empty() && named.back() == '\n') named.pop_back();
    std::error_code ignored;
    if (named.rfind(taken.string() + ".", 0) == 0) fs::remove_all(named, ignored);
    fs::remove_all(taken, ignored);
  }};
  ChildProcess take({"/bin/mkdir", "-m", "0700", taken.string()}, other.as_this_user());
  ASSERT_EQ(take.wait_exit(10s), 0);
  const fs::path others_letter = other.home() / "letter.txt";
  std::ofstream(others_letter) << "Pages of another user.\n";
  ASSERT_EQ(::chown(others_letter.c_str(), other.uid(), other.gid()), 0);

  FaxPrinterQueue queue(root_.path());
  ASSERT_TRUE(queue.ready()) << queue.cups().error_log();
  EXPECT_EQ(queue.print(others_letter.string(), other.name(), {"-U", owner.name()}), std::nullopt);
  EXPECT_EQ(print_and_wait(queue, others_letter.string(), other.name()), IPP_JSTATE_CANCELED)
      << queue.cups().error_log();
  EXPECT_FALSE(fs::exists(fax_document()));

  ASSERT_EQ(print_and_wait(queue, doc("letter.txt"), owner.name()), IPP_JSTATE_COMPLETED) << queue.cups().error_log();
  struct stat st {};
  ASSERT_EQ(::stat(fax_document().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner.uid());
  EXPECT_EQ(pages_of(fax_document()).size(), 1u);
  // The owner's namespace is a folder of a random name, found again through
  // the home folder's pointer.
  EXPECT_EQ(bytes_of(pointer).rfind(taken.string() + ".", 0), 0u) << bytes_of(pointer);
}

}  // namespace

namespace {

// The backend alone, run as CUPS runs it: the URIs and roots it refuses
// before it does anything, with CUPS's exit codes.
TEST(FaxPrinterBackendTest, RefusesBadUrisRootsAndUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "the backend's checks are a root's";
  zep::testing::TempRoot root;
  fs::create_directories(root / "open/root");
  fs::permissions(root / "open", fs::perms::all, fs::perm_options::replace);  // 0777, no sticky bit
  const std::string letter = root.write("letter.txt", "text\n").string();
  const std::string backend = (bin() / "zepfax").string();
  const struct {
    const char* what;
    std::string uri;
    std::string user;
    int exit_code;
  } cases[] = {
      {"another scheme", "file:" + root.path().string(), "root", 4},
      {"a relative root", "zepfax:relative/root", "root", 4},
      {"a root with ..", "zepfax:" + root.path().string() + "/../x", "root", 4},
      {"a bad escape", "zepfax:" + root.path().string() + "%4", "root", 4},
      {"the system's root", "zepfax:/", "root", 4},
      {"a missing root", "zepfax:" + root.path().string() + "/missing", "root", 5},
      {"a root others may swap", "zepfax:" + (root / "open/root").string(), "root", 5},
      {"another user's root", "zepfax:" + root.path().string(), "nobody", 5},
      {"an unknown user", "zepfax:" + root.path().string(), "no-such-user-here", 5},
      {"an escaped ..", "zepfax:" + root.path().string() + "%2F..%2Fx", "root", 4},
      // Accepted; then the job program is missing from the root.
      {"no job program", "zepfax:" + root.path().string(), "root", 1},
      {"three slashes", "zepfax://" + root.path().string(), "root", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("DEVICE_URI", c.uri.c_str(), 1);
    ChildProcess run({backend, "7", c.user, "title", "1", "", letter});
    EXPECT_EQ(run.wait_exit(10s), c.exit_code);
  }
  ::unsetenv("DEVICE_URI");
  ChildProcess usage({backend, "7", "root"});
  EXPECT_EQ(usage.wait_exit(10s), 1);
  ChildProcess discovery({backend}, zep::testing::ChildOptions{.pipe_stdout = true});
  EXPECT_EQ(discovery.finish(10s).output, "direct zepfax \"Unknown\" \"Fax document of the suite\"\n");
}

}  // namespace
