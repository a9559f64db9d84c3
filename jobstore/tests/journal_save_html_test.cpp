// The HTML page of a save folder: the shipped style sheets applied in-process
// to real saved documents (the page must satisfy libxml2's HTML parser), the
// copy and make modes with their Smarel.log lines, and the fences around the
// transform: a style sheet that never ends is stopped by the time limit, one
// that is broken or tries to write files fails cleanly and leaves the folder
// as it was, one that reads other files learns nothing of them, and the page
// is made with the sheet as installed even while someone keeps replacing the
// copy in the save folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "html_check.h"
#include "journal_save_html.h"
#include "journal_save_xml.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
using zep::smarel::JournalKind;
using zep::smarel::SavedJob;
using zep::testing::html_errors;
using zep::testing::read_file;

// The sheets come from the source tree through ZEP_SOURCE_DIR, which the build has to define as a
// string literal, so these tests run against the files under dist/settings themselves.
const fs::path kShippedSheets = fs::path(ZEP_SOURCE_DIR) / "dist" / "settings";

// The party text goes into both cs_name and cs_remote, so a test finds it in the page whichever of
// the two a sheet prints. The time is written yy/mm/dd hh:mm:ss; 24/03/06 is looked for in the
// page as 2024-03-06.
SavedJob job(JournalKind kind, const std::string& party, const std::string& time) {
  SavedJob j;
  j.kind = kind;
  j.status = 16;
  j.entry_time = time;
  j.pages = "2";
  j.cs_pages = "2";
  j.com_name = "PC01";
  j.cs_name = party;
  j.cs_remote = party;
  j.device_type = 1;
  j.cs_number = "0312345678";
  j.device_id = "Device01";
  return j;
}

// Gives each test a settings folder with the save folder SendLog beneath it. The shipped sheets
// are not installed here: tests that need them in the settings folder ask for them, and one test
// depends on their absence.
class JournalHtmlTest : public ::testing::Test {
 protected:
  JournalHtmlTest() {
    fs::create_directories(save_);
    fs::create_directories(settings_);
  }
  // Writes one document through the real XML writer, so the sheets are tried on what the store
  // saves. The ASSERT_EQ leaves only this helper when it fails; the calling test is marked failed
  // but runs on.
  void save(const SavedJob& j, const std::string& name) {
    zep::smarel::JournalXmlContext context;
    context.device_folder = store_.data_folder();
    context.label_folder = settings_.string();
    context.file_name = name + ".tif";
    ASSERT_EQ(zep::smarel::write_journal_xml((save_ / (name + ".xml")).string(), j, context), 0);
  }
  // copy_file throws when the target already exists, so a test may call this only once, and not
  // after writing a sheet of the same name.
  void install_shipped_sheets() {
    for (const char* name : {"sendlog.xsl", "recvlog.xsl"}) fs::copy_file(kShippedSheets / name, settings_ / name);
  }
  // The temporary stream is closed at the end of its statement, so the sheet is complete on disk
  // before the returned path is used.
  fs::path write_sheet(const std::string& name, const std::string& body) {
    const fs::path file = settings_ / name;
    std::ofstream(file) << body;
    return file;
  }

  // Must stay declared before save_ and settings_: their initializers call store_.root(), and
  // members are initialized in the order of declaration.
  zep::testing::StoreRoot store_;
  fs::path save_ = store_.root() / "settings" / "SendLog";
  fs::path settings_ = store_.root() / "settings";
};

TEST_F(JournalHtmlTest, ShippedSendSheetMakesAPageOfTheSendDocuments) {
  save(job(JournalKind::Send, "Alpha & Sons", "24/03/05 07:08:09"), "a");
  save(job(JournalKind::Send, "<script>alert(1)</script>", "24/03/06 07:08:09"), "b");
  save(job(JournalKind::Receive, "Receiver-only", "24/03/07 07:08:09"), "c");
  // Two files the page has to pass over: this one is not well-formed, the next is well-formed but
  // has a root element called other. Neither may make the render fail, since 0 is expected below.
  std::ofstream(save_ / "broken.xml") << "<not closed";
  std::ofstream(save_ / "other.xml") << "<?xml version=\"1.0\"?><other><log><type>Send</type></log></other>";

  const fs::path page = save_ / "sendlog.html";
  ASSERT_EQ(zep::smarel::render_journal_html(kShippedSheets / "sendlog.xsl", save_, JournalKind::Send, page,
                                             std::chrono::seconds(10)),
            0);
  EXPECT_EQ(html_errors(page), 0);
  const std::string html = read_file(page);
  // The ampersand must appear escaped, and the script text of the second job only as escaped text.
  // The last check covers the whole page, so the sheet may not contain a plain script tag of its
  // own either.
  EXPECT_NE(html.find("Alpha &amp; Sons"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("Receiver-only"), std::string::npos);
  // Newest first.
  EXPECT_LT(html.find("2024-03-06"), html.find("2024-03-05"));
}

// The counterpart for the other kind: a received and a sent job lie in the same folder, and only
// the received one may reach the page.
TEST_F(JournalHtmlTest, ShippedReceiveSheetMakesAPageOfTheReceivedDocuments) {
  save(job(JournalKind::Receive, "+81 3 1234", "24/03/07 07:08:09"), "r");
  save(job(JournalKind::Send, "Sender-only", "24/03/05 07:08:09"), "s");
  const fs::path page = save_ / "recvlog.html";
  ASSERT_EQ(zep::smarel::render_journal_html(kShippedSheets / "recvlog.xsl", save_, JournalKind::Receive, page,
                                             std::chrono::seconds(10)),
            0);
  EXPECT_EQ(html_errors(page), 0);
  const std::string html = read_file(page);
  EXPECT_NE(html.find("+81 3 1234"), std::string::npos);
  EXPECT_EQ(html.find("Sender-only"), std::string::npos);
}

// The three modes run in turn on the same folder, and the order matters: the first check needs a
// folder without a sheet, the second one without a page. The last call finds the sheet from the
// second already there and must still succeed.
TEST_F(JournalHtmlTest, ModesCopyMakeOrDoNothing) {
  install_shipped_sheets();
  save(job(JournalKind::Send, "Alpha", "24/03/05 07:08:09"), "a");
  using zep::smarel::make_journal_html;

  EXPECT_EQ(make_journal_html(JournalKind::Send, settings_.string(), save_.string(), zep::smarel::kHtmlNothing), 0);
  EXPECT_FALSE(fs::exists(save_ / "sendlog.xsl"));

  EXPECT_EQ(make_journal_html(JournalKind::Send, settings_.string(), save_.string(), zep::smarel::kHtmlCopyOnly), 0);
  EXPECT_TRUE(fs::exists(save_ / "sendlog.xsl"));
  EXPECT_FALSE(fs::exists(save_ / "sendlog.html"));

  EXPECT_EQ(make_journal_html(JournalKind::Send, settings_.string(), save_.string(), zep::smarel::kHtmlCopyAndMake),
            0);
  EXPECT_EQ(html_errors(save_ / "sendlog.html"), 0);
  // The log lines name the copy in the save folder, not the installed sheet, so the expected text
  // is built from that path.
  const std::string sheet = (save_ / "sendlog.xsl").string();
  EXPECT_TRUE(store_.logged("[ZepLogSave] " + sheet + " Execute Success!"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] " + sheet + " Wait Success!"));
}

// No sheet is installed, yet the answer is still 0: a missing sheet is no error to the caller and
// shows only in the log, under the path the copy would have had.
TEST_F(JournalHtmlTest, WithoutAStyleSheetNothingIsMade) {
  save(job(JournalKind::Receive, "R", "24/03/05 07:08:09"), "r");
  EXPECT_EQ(zep::smarel::make_journal_html(JournalKind::Receive, settings_.string(), save_.string(),
                                           zep::smarel::kHtmlCopyAndMake),
            0);
  EXPECT_FALSE(fs::exists(save_ / "recvlog.html"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] " + (save_ / "recvlog.xsl").string() + " File Nothing!"));
}

TEST_F(JournalHtmlTest, EndlessStyleSheetIsStoppedByTheTimeLimit) {
  // Each call makes two more: 2^60 calls, never deeper than 60 templates.
  write_sheet("sendlog.xsl", R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <html><body><xsl:call-template name="grow"><xsl:with-param name="n" select="60"/></xsl:call-template></body></html>
  </xsl:template>
  <xsl:template name="grow">
    <xsl:param name="n"/>
    <xsl:if test="$n &gt; 0">
      <p><xsl:value-of select="$n"/></p>
      <xsl:call-template name="grow"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
      <xsl:call-template name="grow"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
)");
  save(job(JournalKind::Send, "Alpha", "24/03/05 07:08:09"), "a");
  // Stands for a page from an earlier save. It must survive both stopped renders below, so the old
  // page may not be emptied or replaced before a new one is finished.
  std::ofstream(save_ / "sendlog.html") << "previous page";

  // The same time limit is checked at two levels. The render itself answers ETIMEDOUT;
  // make_journal_html turns that into kScriptNotStarted and keeps the errno value only in its log
  // line.
  EXPECT_EQ(zep::smarel::render_journal_html(settings_ / "sendlog.xsl", save_, JournalKind::Send,
                                             save_ / "sendlog.html", std::chrono::milliseconds(300)),
            ETIMEDOUT);
  EXPECT_EQ(zep::smarel::make_journal_html(JournalKind::Send, settings_.string(), save_.string(),
                                           zep::smarel::kHtmlCopyAndMake, std::chrono::milliseconds(300)),
            zep::smarel::kScriptNotStarted);
  EXPECT_EQ(read_file(save_ / "sendlog.html"), "previous page");
  EXPECT_TRUE(fs::exists(save_ / "a.xml"));
  EXPECT_TRUE(store_.logged("[ZepLogSave] " + (save_ / "sendlog.xsl").string() + " Execute Error[ErrorCode:" +
                      std::to_string(ETIMEDOUT) + "]"));
}

TEST_F(JournalHtmlTest, BrokenOrWritingStyleSheetsFailCleanly) {
  save(job(JournalKind::Send, "Alpha", "24/03/05 07:08:09"), "a");
  const fs::path page = save_ / "sendlog.html";
  // All four sheets aim at the same page path, so the single check at the end shows that none of
  // them left a page behind.
  const auto render = [&](const fs::path& sheet) {
    return zep::smarel::render_journal_html(sheet, save_, JournalKind::Send, page, std::chrono::seconds(10));
  };
  // Three ways for a sheet to be unusable, all answered with EINVAL: not well-formed, well-formed
  // but no style sheet, and not there at all.
  EXPECT_EQ(render(write_sheet("notxml.xsl", "<xsl:stylesheet")), EINVAL);
  EXPECT_EQ(render(write_sheet("notxslt.xsl", "<?xml version=\"1.0\"?><sheet/>")), EINVAL);
  EXPECT_EQ(render(settings_ / "missing.xsl"), EINVAL);
  // A style sheet may not write files of its own.
  const fs::path written = store_.root() / "written.txt";
  // Apart from its exsl:document element this sheet is in order and would also produce HTML.
  // EINVAL therefore means that the refused write fails the whole render, instead of being skipped
  // while the page is still made.
  EXPECT_EQ(render(write_sheet("writer.xsl", R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/">
    <exsl:document href=")" + written.string() + R"(" method="text">stolen</exsl:document>
    <html><body>x</body></html>
  </xsl:template>
</xsl:stylesheet>
)")),
            EINVAL);
  EXPECT_FALSE(fs::exists(written));
  EXPECT_FALSE(fs::exists(page));
}

// A style sheet around `body`.
std::string sheet(const std::string& body) {
  // The body becomes the direct content of the stylesheet element, unescaped, so it can be a
  // template as well as an include or import. XSLT wants imports before all other children, which
  // holds because the body comes first.
  return "<?xml version=\"1.0\"?>\n"
         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n" +
         body + "\n</xsl:stylesheet>\n";
}

TEST_F(JournalHtmlTest, StyleSheetReadsNoOtherFile) {
  save(job(JournalKind::Send, "Alpha", "24/03/05 07:08:09"), "a");
  const fs::path secret = store_.root() / "secret.xml";
  std::ofstream(secret) << "<x>hidden-words</x>";
  const std::string reads_secret = "<xsl:template match=\"/\"><html><body><xsl:value-of select=\"document('" +
                                   secret.string() + "')\"/></body></html></xsl:template>";
  const fs::path other = store_.root() / "other.xsl";
  // The include and import cases reach the hidden words in two steps: they pull in this sheet,
  // whose template then calls document() on the secret file.
  std::ofstream(other) << sheet(reads_secret);
  const fs::path page = save_ / "sendlog.html";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"document", reads_secret},
      {"include", "<xsl:include href=\"" + other.string() + "\"/>"},
      {"import", "<xsl:import href=\"" + other.string() + "\"/>"},
  };
  for (const auto& c : cases) {
    // Removes the page of the case before, so that the check below cannot read a leftover.
    fs::remove(page);
    // The result is left unchecked on purpose: a sheet may be refused or may give a page without
    // the words. Only a page that contains them is a failure.
    zep::smarel::render_journal_html(write_sheet(std::string(c.name) + ".xsl", sheet(c.body)), save_,
                                     JournalKind::Send, page, std::chrono::seconds(10));
    if (fs::exists(page)) { EXPECT_EQ(read_file(page).find("hidden-words"), std::string::npos) << c.name; }
  }
}

TEST_F(JournalHtmlTest, PageIsMadeWithTheInstalledSheetNotItsCopy) {
  install_shipped_sheets();
  save(job(JournalKind::Send, "Alpha", "24/03/05 07:08:09"), "a");
  // A valid sheet with a marker text: if it were ever used, the render would succeed and the
  // marker would show in the page.
  const std::string evil = sheet("<xsl:template match=\"/\"><html><body>replaced-sheet</body></html></xsl:template>");
  // Someone with access to the save folder keeps putting a sheet of their
  // own in place of the copy.
  std::atomic<bool> stop{false};
  std::thread replacer([&] {
    // The sheet is written under another name and then renamed over the copy, so a reader finds
    // either sheet whole. A half-written one would fail to parse instead of showing the marker.
    // The temporary file lies in the same folder because a rename works only within one file
    // system.
    const fs::path temp = save_ / ".evil.xsl";
    while (!stop) {
      std::ofstream(temp) << evil;
      std::error_code ignored;
      // The error_code overload keeps a failed rename from throwing; an exception leaving the
      // thread function would end the whole test program.
      fs::rename(temp, save_ / "sendlog.xsl", ignored);
    }
  });
  int replaced_pages = 0;
  // The two threads are not synchronized, so a single round could miss the moment between copying
  // and rendering; forty rounds give the replacement many chances to fall into it.
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(zep::smarel::make_journal_html(JournalKind::Send, settings_.string(), save_.string(),
                                             zep::smarel::kHtmlCopyAndMake),
              0);
    if (read_file(save_ / "sendlog.html").find("replaced-sheet") != std::string::npos) ++replaced_pages;
  }
  // The thread uses stop, evil and the fixture's save_ by reference, so it has to be stopped and
  // joined before the test returns.
  stop = true;
  replacer.join();
  EXPECT_EQ(replaced_pages, 0);
}

}  // namespace
