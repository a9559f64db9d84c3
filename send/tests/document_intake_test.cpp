// The document intake by printing (DocumentFileOpen of the real send panel)
// against a test CUPS server whose "ZepFax" and "Laser" queues print raw to
// a sink: the route by extension, the print-process lock, the user's default
// printer switched for a PDF and given back when the print-message window
// goes (at once when the fax printer refused the request), a refused request
// opening the file instead, and the Office routes
// through LibreOffice, headless, with documents it made itself (.doc, .xls,
// .ppt): printed, not installed, in use by another program, and a
// document's linked pictures neither fetched nor read into the fax.
//
// The user's lpoptions live in the test's own folders (HOME, and
// CUPS_SERVERROOT for a test run as root), never the machine's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <utility>
#include <thread>

#include "cups_peer.h"
#include "offscreen_app.h"
#include "tollan_world.h"
#include "zep/cups_printing.h"
#include "zep/form/form_windows.h"
#include "zep/tollan/frm_print_message.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"

namespace {

using namespace zep::tollan;
using namespace zep::tollan::testing;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::CupsPeer;
using zep::testing::PrintSink;
using Answer = zep::form::MessageAnswer;

// A black square as PNG bytes.
std::string black_png() {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A text document (flat OpenDocument, which LibreOffice takes whatever the
// name says) holding one picture linked to `link`.
std::string linked_picture_document(const std::string& link) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
         "<text:p>Picture: <draw:frame draw:name=\"picture\" text:anchor-type=\"as-char\" svg:width=\"3cm\" "
         "svg:height=\"3cm\"><draw:image xlink:href=\"" + link + "\" xlink:type=\"simple\" "
         "xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></text:p>"
         "</office:text></office:body></office:document>";
}

// Boxes recorded as the panel's tests record them; the file chooser answers
// `file` (or is cancelled when it is empty).
class IntakeAnswers : public zep::testing::BoxRecorder {
 public:
  bool choose_file(zep::form::FileChoice, const zep::form::FileChoiceRequest& request,
                   std::string& chosen) override {
    start_folder = request.start_folder;
    if (file.empty()) return false;
    chosen = file;
    return true;
  }
  std::string file;
  std::string start_folder;
};

// The documents LibreOffice makes (.doc, .xls, .ppt) from three sources,
// made once per build: the first test that needs them converts them into a
// folder of its own under a lock and renames it into place, and every test
// takes copies into its own folder (a test lays lock files beside them).
// False when LibreOffice could not make them.
bool copy_office_files(const fs::path& into) {
  static const std::pair<const char*, const char*> kMade[] = {
      {"letter.txt", "doc"}, {"prices.csv", "xls"}, {"slides.fodp", "ppt"}};
  const fs::path shared = build_bin().parent_path() / "test-data" / "intake-office";
  fs::create_directories(shared.parent_path());
  const int lock = ::open((shared.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  if (!fs::exists(shared)) {
    const fs::path making = shared.string() + ".making";
    std::error_code ec;
    fs::remove_all(making, ec);
    fs::create_directories(making);
    std::ofstream(making / "letter.txt") << "Dear customer,\nplease find the offer.\n";
    std::ofstream(making / "prices.csv") << "item,price\ntea,3\n";
    std::ofstream(making / "slides.fodp")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:body>"
           "<office:presentation><draw:page draw:name=\"p1\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" "
           "svg:width=\"10cm\" svg:height=\"3cm\"><draw:text-box><text:p>Offer</text:p></draw:text-box>"
           "</draw:frame></draw:page></office:presentation></office:body></office:document>";
    const std::string profile = "-env:UserInstallation=file://" + (making / "profile").string();
    bool made = true;
    for (const auto& [source, format] : kMade) {
      ChildProcess convert({"/usr/bin/soffice", "--headless", "--norestore", profile, "--convert-to", format,
                            "--outdir", making.string(), (making / source).string()},
                           ChildOptions{.pipe_stdout = true});
      made = convert.finish(std::chrono::seconds(120)).exit_code == 0 && made;
    }
    fs::remove_all(making / "profile", ec);
    if (made) fs::rename(making, shared, ec);
  }
  ::close(lock);  // gives the lock back
  if (!fs::exists(shared)) return false;
  fs::create_directories(into);
  for (const auto& [source, format] : kMade) {
    const std::string name = fs::path(source).stem().string() + "." + format;
    std::error_code ec;
    fs::copy_file(shared / name, into / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

class Intake : public TollanWorld {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "zepintake.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    suite_folder_ = new fs::path(pattern);
    fs::create_directories(*suite_folder_ / "home");
    fs::create_directories(*suite_folder_ / "serverroot");
    if (const char* home = std::getenv("HOME")) saved_home_ = new std::string(home);
    ::setenv("HOME", (*suite_folder_ / "home").c_str(), 1);
    ::setenv("CUPS_SERVERROOT", (*suite_folder_ / "serverroot").c_str(), 1);
    fax_sink_ = new PrintSink;
    laser_sink_ = new PrintSink;
    cups_ = new CupsPeer;
    ASSERT_TRUE(cups_->ready()) << cups_->error_log();
    ASSERT_TRUE(cups_->add_raw_queue("ZepFax", fax_sink_->port));
    ASSERT_TRUE(cups_->add_raw_queue("Laser", laser_sink_->port));
    ::setenv("CUPS_SERVER", cups_->server().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete cups_;
    delete fax_sink_;
    delete laser_sink_;
    std::error_code ec;
    fs::remove_all(*suite_folder_, ec);
    delete suite_folder_;
    for (const char* name : {"CUPS_SERVER", "CUPS_SERVERROOT"}) ::unsetenv(name);
    if (saved_home_ != nullptr) ::setenv("HOME", saved_home_->c_str(), 1);
    delete saved_home_;
  }

  void SetUp() override {
    TollanWorld::SetUp();
    zep::form::set_dialogs(&answers_);
    root_.set("Configuration", "TIFFFILE TIME OUT", "300");
    fs::copy_file(build_bin() / "hestor_stand_in", root_.bin() / "opener");
    ::setenv("ZEP_DOCUMENT_OPENER", (root_.bin() / "opener").c_str(), 1);
    zep::printservice::set_default_printer("Laser");
    panel_ = std::make_unique<SendPanel>();
    panel_->load();
    // What the load told (no scheduler in this root) is not the intake's.
    answers_.boxes.clear();
  }
  void TearDown() override {
    panel_.reset();
    // The document opener the intake started has ended by itself.
    EXPECT_TRUE(all_ended(root_.bin() / "opener"));
    ::unsetenv("ZEP_DOCUMENT_OPENER");
    TollanWorld::TearDown();
  }

  static std::string default_printer() {
    zep::printservice::PrinterList list;
    zep::printservice::list_printers(list);
    return list.default_printer.name;
  }
  // The jobs each sink has taken so far, waiting up to `limit` for `count`.
  static std::size_t fax_jobs(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return fax_sink_->wait_for(count, limit).size();
  }
  // What the document opener was started with, once it has written it.
  std::string opened() const { return wait_for_lines(root_.bin() / "Hestor.record"); }
  fs::path document(const std::string& name, const std::string& text) {
    return root_.temp().write("docs/" + name, text);
  }
  void choose(const fs::path& file) { answers_.file = file.string(); }
  // The office documents' folder of this test.
  static fs::path office() { return *suite_folder_ / "office"; }
  bool lock_free() {
    ChildProcess holder({zep::testing::helper_path("tollan_lock_holder"), (root_.bin() / "Pixmont.so").string()},
                        ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    holder.write_line("take Pellmark Print Process Object Name");
    const std::string handle = holder.read_line().value_or("0");
    holder.close_stdin();
    holder.wait_exit();
    return handle != "0" && handle != "-100";
  }

  static inline fs::path* suite_folder_ = nullptr;
  static inline std::string* saved_home_ = nullptr;
  static inline CupsPeer* cups_ = nullptr;
  static inline PrintSink* fax_sink_ = nullptr;
  static inline PrintSink* laser_sink_ = nullptr;

  zep::form::FormWindowHub hub_;
  IntakeAnswers answers_;
  std::unique_ptr<SendPanel> panel_;
};

TEST_F(Intake, AnyOtherFileIsPrintedToTheFaxPrinter) {
  const std::size_t before = fax_sink_->received().size();
  const fs::path note = document("note.txt", "a short note\n");
  choose(note);
  panel_->DocumentFileOpen();
  EXPECT_EQ(fax_jobs(before + 1), before + 1);
  EXPECT_EQ(fax_sink_->received().back(), "a short note\n");
  EXPECT_TRUE(answers_.boxes.empty());
  EXPECT_TRUE(panel_->isEnabled());
  EXPECT_EQ(panel_->print_message(), nullptr);
  EXPECT_EQ(panel_->m_strDocumentFolder, (root_.path() / "docs").string() + "/");
  EXPECT_TRUE(lock_free());
  EXPECT_EQ(default_printer(), "Laser");
  // The remembered folder opens the next dialog.
  answers_.file.clear();
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.start_folder, (root_.path() / "docs").string() + "/");
}

TEST_F(Intake, APdfIsPrintedThroughTheDefaultPrinterUntilTheWindowGoes) {
  const std::size_t before = fax_sink_->received().size();
  const fs::path pdf = document("offer.PDF", "%PDF-1.4 not really\n");
  choose(pdf);
  panel_->DocumentFileOpen();
  EXPECT_EQ(fax_jobs(before + 1), before + 1);
  ASSERT_NE(panel_->print_message(), nullptr);
  EXPECT_EQ(default_printer(), "ZepFax");
  EXPECT_TRUE(panel_->isEnabled());
  EXPECT_TRUE(lock_free());
  // The document arrived: the window goes and the old default is back.
  panel_->UnloadPrintMessage();
  EXPECT_EQ(default_printer(), "Laser");
  EXPECT_TRUE(answers_.boxes.empty());
}

TEST_F(Intake, ARefusedPrintOpensTheFileForTheUser) {
  root_.set("Configuration", "PRINTER DRIVER NAME", "NoSuchFax");
  const fs::path note = document("note.txt", "x\n");
  choose(note);
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"MessageCaption14|Message42"});
  EXPECT_NE(opened().find(" arg=" + note.string()), std::string::npos);
  // A PDF when the fax printer cannot become the default: the default is
  // left alone and the window goes at once.
  answers_.boxes.clear();
  choose(document("offer.pdf", "%PDF-1.4\n"));
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, (std::vector<std::string>{"MessageCaption13|Message80", "MessageCaption14|Message42"}));
  EXPECT_EQ(panel_->print_message(), nullptr);
  EXPECT_EQ(default_printer(), "Laser");
  EXPECT_TRUE(panel_->isEnabled());
  // Neither printed nor opened.
  ::setenv("ZEP_DOCUMENT_OPENER", "/nonexistent/opener", 1);
  answers_.boxes.clear();
  choose(note);
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, (std::vector<std::string>{"MessageCaption14|Message42", "MessageCaption5|Message43"}));
  EXPECT_TRUE(lock_free());
}

// The fax printer became the default, then refused the request (its queue
// takes no jobs): the default is given back at once, the window goes, and
// the file is opened for the user.
TEST_F(Intake, APdfTheFaxPrinterRefusesGivesTheDefaultBack) {
  ASSERT_TRUE(cups_->add_raw_queue("Closed", fax_sink_->port));
  ASSERT_EQ(ChildProcess({"/usr/sbin/cupsreject", "-h", cups_->server(), "Closed"}).wait_exit(std::chrono::seconds(30)),
            0);
  root_.set("Configuration", "PRINTER DRIVER NAME", "Closed");
  const std::size_t before = fax_sink_->received().size();
  const fs::path pdf = document("offer.pdf", "%PDF-1.4\n");
  choose(pdf);
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"MessageCaption14|Message42"});
  EXPECT_NE(opened().find(" arg=" + pdf.string()), std::string::npos);
  EXPECT_EQ(panel_->print_message(), nullptr);
  EXPECT_EQ(default_printer(), "Laser");
  EXPECT_FALSE(program_state().g_bPrinterSwitched);
  EXPECT_TRUE(panel_->isEnabled());
  EXPECT_TRUE(lock_free());
  EXPECT_EQ(fax_sink_->received().size(), before);
}

TEST_F(Intake, RefusedExtensionsHeldLocksAndADeclinedSpreadsheetStopFirst) {
  const std::size_t before = fax_sink_->received().size();
  zep::profile::write_string(root_.bin() / "Language.ini", "NorbelLabelName", "InvalidExtension", "exe,bat");
  // Refused by the label's list, before any lock; the folder is remembered.
  choose(document("tool.exe", "MZ"));
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"MessageCaption5|Message43"});
  EXPECT_EQ(panel_->m_strDocumentFolder, (root_.path() / "docs").string() + "/");
  // Another print holds the print-process lock past the time-out.
  ChildProcess holder({zep::testing::helper_path("tollan_lock_holder"), (root_.bin() / "Pixmont.so").string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  holder.write_line("take Pellmark Print Process Object Name");
  ASSERT_NE(holder.read_line().value_or("0"), "0");
  answers_.boxes.clear();
  choose(document("note.txt", "x\n"));
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"MessageCaption13|Message36"});
  holder.close_stdin();
  holder.wait_exit();
  // A spreadsheet the user does not want printed whole.
  answers_.boxes.clear();
  answers_.answers = {Answer::Cancel};
  ASSERT_TRUE(copy_office_files(office()));
  choose(office() / "prices.xls");
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"MessageCaption14|Message86"});
  EXPECT_EQ(fax_sink_->received().size(), before);
  EXPECT_TRUE(panel_->isEnabled());
  // A cancelled dialog changes nothing.
  answers_.boxes.clear();
  answers_.file.clear();
  panel_->DocumentFileOpen();
  EXPECT_TRUE(answers_.boxes.empty());
}

TEST_F(Intake, OfficeDocumentsArePrintedByLibreOffice) {
  ASSERT_TRUE(copy_office_files(office()));
  std::size_t expected = fax_sink_->received().size();
  for (const char* name : {"letter.doc", "prices.xls", "slides.ppt"}) {
    answers_.boxes.clear();
    choose(office() / name);
    panel_->DocumentFileOpen();
    const std::vector<std::string> boxes =
        std::string(name) == "prices.xls" ? std::vector<std::string>{"MessageCaption14|Message86"}
                                          : std::vector<std::string>{};
    EXPECT_EQ(answers_.boxes, boxes) << name;
    EXPECT_EQ(fax_jobs(++expected), expected) << name;
    // Printed: the panel waits for the document, the window says so.
    EXPECT_FALSE(panel_->isEnabled()) << name;
    ASSERT_NE(panel_->print_message(), nullptr) << name;
    EXPECT_TRUE(program_state().g_bTransmittingFile);
    EXPECT_EQ(default_printer(), "Laser") << name;
    EXPECT_TRUE(lock_free()) << name;
    // The user gives up waiting: the close box ends the wait.
    panel_->print_message()->close();
    QApplication::processEvents();
    EXPECT_TRUE(panel_->isEnabled()) << name;
    EXPECT_EQ(panel_->print_message(), nullptr) << name;
  }
}

// The office program follows no link of the document: a picture linked by
// URL is not fetched, one linked by a local path is not read into the fax
// (which goes to whoever the user faxes).
TEST_F(Intake, AnOfficeDocumentsLinkedPicturesStayOutOfTheFax) {
  const std::string picture = black_png();
  ASSERT_FALSE(picture.empty());
  // A loopback server of the test's own that answers with the picture.
  const PrintSink server("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                         std::to_string(picture.size()) + "\r\n\r\n" + picture);
  const fs::path local = root_.temp().write("docs/picture.png", picture);
  const struct {
    const char* name;
    std::string link;
  } cases[] = {
      {"by-url.doc", "http://127.0.0.1:" + std::to_string(server.port) + "/picture.png"},
      {"by-path.doc", "file://" + local.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = fax_sink_->received().size();
    choose(document(c.name, linked_picture_document(c.link)));
    panel_->DocumentFileOpen();
    ASSERT_EQ(fax_jobs(before + 1), before + 1);
    const std::string pdf = fax_sink_->received().back();
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf.find("/Subtype/Image"), std::string::npos);
    ASSERT_NE(panel_->print_message(), nullptr);
    panel_->print_message()->close();
    QApplication::processEvents();
  }
  EXPECT_TRUE(server.received().empty());
}

TEST_F(Intake, OfficeDocumentsInUseOrWithoutTheProgramAreNotPrinted) {
  ASSERT_TRUE(copy_office_files(office()));
  const std::size_t before = fax_sink_->received().size();
  // In use: the office program's lock file lies beside it.
  const fs::path lock = office() / ".~lock.letter.doc#";
  std::ofstream(lock) << "someone,host,2024;";
  choose(office() / "letter.doc");
  panel_->DocumentFileOpen();
  fs::remove(lock);
  EXPECT_EQ(answers_.boxes, (std::vector<std::string>{"MessageCaption13|Message57\r\nMessage58",
                                                      "MessageCaption5|Message43"}));
  EXPECT_EQ(default_printer(), "Laser");
  EXPECT_TRUE(panel_->isEnabled());
  EXPECT_EQ(panel_->print_message(), nullptr);
  // No office program at all.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  for (const char* name : {"letter.doc", "slides.ppt"}) {
    answers_.boxes.clear();
    choose(office() / name);
    panel_->DocumentFileOpen();
    EXPECT_EQ(answers_.boxes, (std::vector<std::string>{"MessageCaption6|Message20\r\nMessage21",
                                                        "MessageCaption5|Message43"}))
        << name;
    EXPECT_EQ(default_printer(), "Laser") << name;
  }
  ::setenv("PATH", path.c_str(), 1);
  // The fax printer not installed: the word processor says so alone, the
  // spreadsheet says only that printing failed.
  root_.set("Configuration", "PRINTER DRIVER NAME", "NoSuchFax");
  answers_.boxes.clear();
  choose(office() / "letter.doc");
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, std::vector<std::string>{"MessageCaption13|Message80"});
  answers_.boxes.clear();
  choose(office() / "prices.xls");
  panel_->DocumentFileOpen();
  EXPECT_EQ(answers_.boxes, (std::vector<std::string>{"MessageCaption14|Message86", "MessageCaption5|Message43"}));
  EXPECT_EQ(fax_sink_->received().size(), before);
  EXPECT_TRUE(lock_free());
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
