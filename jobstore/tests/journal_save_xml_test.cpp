// The saved job's XML document: its exact layout, escaping of hostile
// values, the labels and dev.ini keys it shows, other encodings, and the
// real xmllint's verdict on what it wrote. Also the masking of PIN digits.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "journal_save_xml.h"
#include "temp_root.h"

// Passed to posix_spawn in run(), so that the child gets the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zep::smarel::JournalKind;
using zep::smarel::SavedJob;

// Binary mode keeps the \r\n line ends that the layout test compares. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program` with `args` (no shell); its stderr goes to `errors`.
int run(const std::vector<std::string>& argv, const fs::path& errors) {
  // The array holds pointers into argv's strings and ends with the null that posix_spawn requires;
  // argv has to stay alive until the call returns.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, like a failed spawn, which no real exit code from 0 to
  // 255 can be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// xmllint --noout accepts the file: exit 0 and not a word on stderr.
::testing::AssertionResult xmllint_accepts(const fs::path& file) {
  const fs::path errors = file.string() + ".lint";
  const int code = run({"/usr/bin/xmllint", "--noout", file.string()}, errors);
  const std::string said = read_file(errors);
  // Removed before the verdict, so neither outcome leaves the file beside the document.
  fs::remove(errors);
  if (code == 0 && said.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xmllint exit " << code << ": " << said;
}

// The text of the document's first element of that name, as a parser reads it.
std::string parsed_element(const fs::path& file, const char* name) {
  // NONET keeps the parser from fetching anything over the network.
  xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return "<unparsed>";
  // Markers in angle brackets let a test tell an absent element, or a document that does not
  // parse, from an element that is present but empty.
  std::string value = "<missing>";
  for (xmlNodePtr log = xmlDocGetRootElement(doc)->children; log != nullptr; log = log->next) {
    // The indentation between elements arrives as text nodes, which are skipped here.
    if (log->type != XML_ELEMENT_NODE) continue;
    for (xmlNodePtr item = log->children; item != nullptr; item = item->next) {
      if (item->type == XML_ELEMENT_NODE && xmlStrcmp(item->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
        // libxml2 returns a newly allocated string with the entities already resolved, so it is
        // copied into `value` and then freed.
        xmlChar* content = xmlNodeGetContent(item);
        value = reinterpret_cast<const char*>(content);
        xmlFree(content);
      }
    }
  }
  xmlFreeDoc(doc);
  return value;
}

// Calls the document writer directly, without a database or the built library. Each test starts
// from send_job() or an empty SavedJob, alters the job or context_, writes save/job.xml and reads
// it back as bytes or through the parser.
class JournalXmlTest : public ::testing::Test {
 protected:
  JournalXmlTest() {
    root_.write("labels/Language_Log.ini",
                "[RavelleLabelName]\nStatus16=Done\nErrCode0=OK\nErrSendPage=not sent\n"
                "ErrRecvPage=no pages\nNoTargetDevice=(no device)\n");
    root_.write("faxdata/dev.ini",
                "[Configuration]\nRegisteredDevices=1\n[Device01]\nType=1\nPort=192.0.2.10\n"
                "DisplayName=Front desk\n");
    // The device folder is given with a closing slash and the label folder without one.
    context_.device_folder = (root_ / "faxdata").string() + "/";
    context_.label_folder = (root_ / "labels").string();
    context_.file_name = "PC01-20240305-070809-0312345678.tif";
  }
  static SavedJob send_job() {
    SavedJob job;
    job.kind = JournalKind::Send;
    job.rec_id = 12;
    job.status = 16;
    job.err_code = 0;
    job.entry_time = "24/03/05 07:08:09";
    job.pages = "3";
    job.cs_pages = "3";
    // The blanks around this name and the next are there to be trimmed: the layout test expects
    // plain PC01 and Sales.
    job.com_name = "PC01  ";
    job.cs_name = " Sales ";
    job.cs_number = "0312345678P1234N";
    job.device_id = "Device01";
    return job;
  }
  fs::path xml_path() const { return root_ / "save" / "job.xml"; }
  // The folder is made here because write_journal_xml does not make it, as the last document test
  // shows. A second write in the same test replaces the first document.
  int32_t write(const SavedJob& job) {
    fs::create_directories(root_ / "save");
    return zep::smarel::write_journal_xml(xml_path().string(), job, context_);
  }

  zep::testing::TempRoot root_;
  zep::smarel::JournalXmlContext context_;
};

TEST_F(JournalXmlTest, SendDocumentLayout) {
  ASSERT_EQ(write(send_job()), 0);
  // Compared byte for byte, tabs and \r\n included. The log number is 1 although rec_id is 12, the
  // two-digit year 24 becomes 2024, and P1234N becomes four stars.
  EXPECT_EQ(read_file(xml_path()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<n:ravelle xmlns:n=\"urn:ravelle:journal\">\r\n"
            "\t<log no=\"1\">\r\n"
            "\t\t<type>Send</type>\r\n"
            "\t\t<status>Done</status>\r\n"
            "\t\t<result>OK</result>\r\n"
            "\t\t<dateTime>2024-03-05 07:08:09</dateTime>\r\n"
            "\t\t<totalPages>3</totalPages>\r\n"
            "\t\t<pageSent>3</pageSent>\r\n"
            "\t\t<pcName>PC01</pcName>\r\n"
            "\t\t<recipient>Sales</recipient>\r\n"
            "\t\t<faxNo>0312345678****</faxNo>\r\n"
            "\t\t<deviceName>Front desk</deviceName>\r\n"
            "\t\t<deviceLocation>192.0.2.10</deviceLocation>\r\n"
            "\t\t<fileName>PC01-20240305-070809-0312345678.tif</fileName>\r\n"
            "\t</log>\r\n"
            "</n:ravelle>\r\n");
  EXPECT_TRUE(xmllint_accepts(xml_path()));
}

TEST_F(JournalXmlTest, ConfiguredNamespaceAndMissingLabels) {
  // The ampersand is legal in the URI but has to be written as &amp; inside the attribute.
  context_.xmlns = "http://example.com/journal?a=1&b=2";
  SavedJob job = send_job();
  job.status = 2;        // no label: empty
  job.err_code = -12;    // no label: the number
  job.cs_pages = "0";    // with -12: the "not sent" label
  ASSERT_EQ(write(job), 0);
  EXPECT_TRUE(xmllint_accepts(xml_path()));
  const std::string text = read_file(xml_path());
  EXPECT_NE(text.find("xmlns:n=\"http://example.com/journal?a=1&amp;b=2\""), std::string::npos) << text;
  EXPECT_EQ(parsed_element(xml_path(), "status"), "");
  EXPECT_EQ(parsed_element(xml_path(), "result"), "-12");
  EXPECT_EQ(parsed_element(xml_path(), "pageSent"), "not sent");

  // What no reader would take as a namespace gives the journal's own.
  context_.xmlns = "not a \"uri\"";
  ASSERT_EQ(write(job), 0);
  EXPECT_TRUE(xmllint_accepts(xml_path()));
  EXPECT_NE(read_file(xml_path()).find("xmlns:n=\"urn:ravelle:journal\""), std::string::npos);
}

TEST_F(JournalXmlTest, HostileValuesAreEscapedAndCleaned) {
  SavedJob job = send_job();
  // The value already contains the text "&amp;", which must be escaped once more; otherwise the
  // parser would hand back a bare ampersand and the comparison below would fail.
  job.cs_name = "<b>&amp; \"Sales\" 'R&D'</b>";
  // The literal is split because a hex escape takes every hex digit that follows and would swallow
  // the 01. Each of the two control characters, which XML 1.0 forbids, becomes one space.
  job.com_name = "PC\x01\x1f" "01";
  // The byte 0xFF cannot occur in UTF-8; it comes back as U+FFFD, the bytes EF BF BD.
  job.cs_number = "03\xff" "12";
  // XML does not allow "]]>" to stand unescaped in element text, and the comment marks must come
  // back as text, not as a comment.
  context_.file_name = "]]> <!-- x -->";
  ASSERT_EQ(write(job), 0);
  EXPECT_TRUE(xmllint_accepts(xml_path()));
  EXPECT_EQ(parsed_element(xml_path(), "recipient"), "<b>&amp; \"Sales\" 'R&D'</b>");
  EXPECT_EQ(parsed_element(xml_path(), "pcName"), "PC  01");
  EXPECT_EQ(parsed_element(xml_path(), "faxNo"), "03\xEF\xBF\xBD" "12");
  EXPECT_EQ(parsed_element(xml_path(), "fileName"), "]]> <!-- x -->");
}

TEST_F(JournalXmlTest, ReceivedJobElements) {
  SavedJob job;
  job.kind = JournalKind::Receive;
  job.status = 16;
  job.err_code = 0;
  job.entry_time = "24/12/31 23:59:00";
  // Zero pages on a received job shows the ErrRecvPage label, here even with error code 0.
  job.cs_pages = "0";
  job.cs_remote = "+81 3 1234";
  // With device type 0 the tsi element is written but empty, although cs_remote holds a number;
  // type 1 further down shows it.
  job.device_type = 0;
  // dev.ini has no such section, so the name falls back to the NoTargetDevice label and the
  // location stays empty.
  job.device_id = "Device00";
  ASSERT_EQ(write(job), 0);
  EXPECT_TRUE(xmllint_accepts(xml_path()));
  EXPECT_EQ(parsed_element(xml_path(), "type"), "Receive");
  EXPECT_EQ(parsed_element(xml_path(), "totalPages"), "no pages");
  EXPECT_EQ(parsed_element(xml_path(), "tsi"), "");
  EXPECT_EQ(parsed_element(xml_path(), "deviceName"), "(no device)");
  EXPECT_EQ(parsed_element(xml_path(), "deviceLocation"), "");
  // A received job's document has no pcName element at all, as opposed to an empty one.
  EXPECT_EQ(parsed_element(xml_path(), "pcName"), "<missing>");
  job.device_type = 1;
  job.cs_pages = "2";
  job.device_id = "Device01";
  ASSERT_EQ(write(job), 0);
  EXPECT_EQ(parsed_element(xml_path(), "tsi"), "+81 3 1234");
  EXPECT_EQ(parsed_element(xml_path(), "totalPages"), "2");
  EXPECT_EQ(parsed_element(xml_path(), "deviceName"), "Front desk");
}

TEST_F(JournalXmlTest, OtherEncodingsAreWrittenInThatEncoding) {
  SavedJob job = send_job();
  job.cs_name = "Caf\xC3\xA9 \xE8\xA1\xA8";  // é fits Latin-1, 表 does not
  context_.encoding = "ISO-8859-1";
  ASSERT_EQ(write(job), 0);
  const std::string text = read_file(xml_path());
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n")) << text;
  // In Latin-1 the é is the single byte E9. The other character has no place there and is written
  // as a numeric character reference, so nothing is lost.
  EXPECT_NE(text.find("Caf\xE9 &#"), std::string::npos) << text;
  EXPECT_TRUE(xmllint_accepts(xml_path()));
  // libxml2 hands out UTF-8 whatever the file's encoding, so the original bytes are expected
  // again.
  EXPECT_EQ(parsed_element(xml_path(), "recipient"), "Caf\xC3\xA9 \xE8\xA1\xA8");

  // A name that is not an encoding (or would break the declaration) gives UTF-8.
  for (const char* bogus : {"no-such-encoding", "UTF-8\"?><x", ""}) {
    // The second name contains a quote that would close the declaration early if it were copied in
    // as it stands.
    context_.encoding = bogus;
    ASSERT_EQ(write(job), 0);
    EXPECT_TRUE(read_file(xml_path()).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << bogus;
    EXPECT_TRUE(xmllint_accepts(xml_path())) << bogus;
  }
}

TEST_F(JournalXmlTest, UnwritableFileFailsAndKeepsNothingHalfWritten) {
  // write() is bypassed because its folder exists; this path's folder does not, and the failed
  // call must not create it.
  const std::string path = (root_ / "no-such-folder" / "job.xml").string();
  EXPECT_EQ(zep::smarel::write_journal_xml(path, send_job(), context_), zep::smarel::kJournalNotWritten);
  EXPECT_FALSE(fs::exists(root_ / "no-such-folder"));
}

struct MaskCase {
  const char* number;
  const char* shown;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the number with it,
// instead of the struct's raw bytes.
void PrintTo(const MaskCase& c, std::ostream* out) { *out << '"' << c.number << '"'; }

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, HiddenDigitsBecomeStars) {
  EXPECT_EQ(zep::smarel::mask_fax_number(GetParam().number), GetParam().shown) << GetParam().number;
}

// Hidden digits run from P to N, or to the end when N is missing. At either end of the number the
// stars stand where the digits were. In the middle, 03P12N45, the four characters P12N become
// blanks and the two stars go to the end. A repeated P adds no star, and blanks around the number
// or before the P are dropped.
INSTANTIATE_TEST_SUITE_P(Numbers, MaskTest,
                         ::testing::Values(MaskCase{"0312345678", "0312345678"},
                                           MaskCase{"", ""},
                                           MaskCase{"P1234N0312345678", "****0312345678"},
                                           MaskCase{"0312345678P1234N", "0312345678****"},
                                           MaskCase{"0312345678P12", "0312345678**"},
                                           MaskCase{"03P12N45", "03    45**"},
                                           MaskCase{"PP12N3", "**3"},
                                           MaskCase{" 0312 P9N ", "0312*"}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::to_string(info.index); });

}  // namespace
