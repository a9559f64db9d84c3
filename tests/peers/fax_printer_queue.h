// Test fixture: the fax printer's queue on a test CUPS server, for a suite
// root of the test. It starts a CupsPeer whose own ServerBin holds the built
// backend zepfax (mode 0700, so that cupsd, run as root by the tests, runs it
// as root as an installed one is run), hands every job the test's IPC
// namespace (SetEnv ZEP_IPC_NAMESPACE, when the test has one) and Qt's
// offscreen platform, and adds the queue as scripts/setup-root does: URI
// "zepfax:<root>", the PPD ZepFax.ppd, error policy abort-job, and the
// operation policy "authenticated" of Debian's cupsd.conf, which the server
// has (CupsPeerOptions::debian_policies): a job's user is the one who
// printed it.
//
// The backend runs the job as the root's owner from <root>/bin/zepfax-job;
// install_job_program() puts that program there (with the platform library
// and BravCtrl.cfg it reads). The job then finds its folders through the
// root's registry file (<root>/registry/machine.reg, "Pellmark" key: the
// Directory Path with Pixmont.so and Tollan, the Setting Path with
// Norbel.cfg), as an installed root does.
//
// Usage:
//   FaxPrinterQueue::install_job_program(root.path());
//   FaxPrinterQueue queue(root.path());
//   ASSERT_TRUE(queue.ready()) << queue.cups().error_log();
//   auto job = queue.print(file);             // lp -d ZepFax <file>
//   queue.cups().wait_for_job(*job, 60s);     // IPP_JSTATE_COMPLETED
// Everything is stopped when the fixture goes. Tests using it link libcups
// and run as root.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cups_peer.h"

namespace zep::testing {

class FaxPrinterQueue {
 public:
  static constexpr const char* kQueue = "ZepFax";

  // `set_env`: further variables for every job (after the namespace and the
  // offscreen platform).
  explicit FaxPrinterQueue(const std::filesystem::path& suite_root,
                           std::vector<std::pair<std::string, std::string>> set_env = {}) {
    CupsPeerOptions options;
    options.backends = {bin() / "zepfax"};
    options.debian_policies = true;
    if (const char* ns = std::getenv("ZEP_IPC_NAMESPACE")) options.set_env.emplace_back("ZEP_IPC_NAMESPACE", ns);
    options.set_env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    options.set_env.insert(options.set_env.end(), set_env.begin(), set_env.end());
    cups_ = std::make_unique<CupsPeer>(options);
    ready_ = cups_->ready() &&
             cups_->lpadmin({"-p", kQueue, "-E", "-v", "zepfax:" + suite_root.string(), "-P",
                             (bin() / "ZepFax.ppd").string(), "-o", "printer-error-policy=abort-job", "-o",
                             "printer-op-policy=authenticated"});
  }

  bool ready() const { return ready_; }
  CupsPeer& cups() { return *cups_; }
  std::optional<int> print(const std::string& file, const std::string& user = "",
                           const std::vector<std::string>& more = {}) const {
    return cups_->print(kQueue, file, user, more);
  }

  // Copies the job program, the platform library it loads and BravCtrl.cfg
  // into <root>/bin (made when missing).
  static bool install_job_program(const std::filesystem::path& suite_root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(suite_root / "bin", ec);
    for (const fs::path& file : {bin() / "zepfax-job", bin() / "libzepplatform.so",
                                 fs::path(std::string(ZEP_SOURCE_DIR)) / "dist" / "bin" / "BravCtrl.cfg"}) {
      fs::copy_file(file, suite_root / "bin" / file.filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) return false;
    }
    return true;
  }

 private:
  static std::filesystem::path bin() { return std::filesystem::path(std::string(ZEP_TEST_BIN_DIR)); }

  std::unique_ptr<CupsPeer> cups_;
  bool ready_ = false;
};

}  // namespace zep::testing
