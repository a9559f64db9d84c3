// The mail libraries bound, released and bound again in one process, as a
// stop and a new start of the library do: the second pair sends and parses a
// mail as the first did, and nothing complains on the error output. This
// test program links no MIME library of its own, so the one the mail
// libraries bring is the only copy in the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library_bindings.h"
#include "mail_peers.h"
#include "table_port.h"
#include "temp_root.h"
#include "wyvel_log.h"

namespace {

namespace wyvel = zep::wyvel;

std::vector<std::string> subjects;

int32_t take(OsprelMessage* message, OsprelAttachList*, intptr_t) {
  subjects.push_back(message->subject == nullptr ? "" : message->subject);
  return 0;
}

// The process's error output sent to a file while the object lives.
class CapturedErrors {
 public:
  explicit CapturedErrors(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedErrors() { restore(); }
  // The text written meanwhile; the output goes back to where it was.
  std::string text() {
    restore();
    std::ifstream in(file_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

class MailLibraryReload : public ::testing::Test {
 protected:
  void SetUp() override { wyvel::init_log((root / "Wyvel.Log").c_str(), 1024, 1048576); }
  void TearDown() override { wyvel::init_log(nullptr, 0, 0); }

  // One mail sent through Gavrin and read back through Osprel.
  void send_and_read(const std::string& subject) {
    const GavrinServer server{"127.0.0.1", static_cast<uint16_t>(peers.smtp_port)};
    std::vector<uint8_t> record(sizeof(GavrinMail) + kGavrinPathSize, 0);
    auto* mail = reinterpret_cast<GavrinMail*>(record.data());
    const std::string to = peers.user + "@pc.test";
    mail->to = to.c_str();
    mail->from = "device@fax.test";
    mail->subject = subject.c_str();
    mail->text = "page";
    ASSERT_EQ(wyvel::CallGavrinTransfer(&server, mail, nullptr), 0);
    const OsprelParam mailbox{"127.0.0.1", peers.pop3_port, peers.user.c_str(), peers.password.c_str()};
    subjects.clear();
    for (int i = 0; i < 200 && subjects.empty(); ++i) {
      const int32_t polled = wyvel::CallOsprelPolling(&mailbox, root.path().c_str(), take, 0);
      ASSERT_TRUE(polled == zep::osprel::kOsprelDeleted || polled == zep::osprel::kOsprelNothingDeleted) << polled;
      if (subjects.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_EQ(subjects[0], subject);
  }

  zep::testing::TempRoot root;
  zep::testing::MailPeers peers;
};

TEST_F(MailLibraryReload, ASecondLoadSendsAndParsesQuietly) {
  ASSERT_EQ(wyvel::LoadGavrin(ZEP_TEST_BIN_DIR), 0);
  ASSERT_EQ(wyvel::LoadOsprel(ZEP_TEST_BIN_DIR), 0);
  ASSERT_NO_FATAL_FAILURE(send_and_read("first load"));
  wyvel::FreeOsprel();
  wyvel::FreeGavrin();

  CapturedErrors errors(root / "stderr.txt");
  ASSERT_EQ(wyvel::LoadGavrin(ZEP_TEST_BIN_DIR), 0);
  ASSERT_EQ(wyvel::LoadOsprel(ZEP_TEST_BIN_DIR), 0);
  ASSERT_NO_FATAL_FAILURE(send_and_read("second load"));
  const std::string complaints = errors.text();
  EXPECT_EQ(complaints, "");
  zep::testing::keep_loaded({"Osprel", "Gavrin"});
}

}  // namespace
