// The HTML form of a save folder's journal (see journal_save_html.h).
//
// Steps of one page:
//   1. load the style sheet as installed in the setting folder (no network,
//      no other style sheet pulled in);
//   2. gather the folder's journal documents into one input tree
//      <journal type="Send"><log no="1" file="x.xml">...</log>...</journal>,
//      skipping files that are not journal documents of this journal;
//   3. transform under the watchdog and the security preferences;
//   4. serialise as the style sheet's xsl:output says and replace the page
//      atomically.
#include "journal_save_html.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "journal_save_xml.h"
#include "zep/atomic_file.h"
#include "zep/files.h"
#include "zep/paths.h"

namespace zep::smarel {
namespace {

namespace fs = std::filesystem;

constexpr int kReadOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct StyleDeleter {
  void operator()(xsltStylesheet* style) const { xsltFreeStylesheet(style); }
};
struct ContextDeleter {
  void operator()(xsltTransformContext* context) const { xsltFreeTransformContext(context); }
};
struct PrefsDeleter {
  void operator()(xsltSecurityPrefs* prefs) const { xsltFreeSecurityPrefs(prefs); }
};
struct XmlFreeDeleter {
  void operator()(xmlChar* bytes) const { xmlFree(bytes); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Transform errors are the outcome, not output: the caller logs the result.
void ignore_transform_error(void*, const char*, ...) {}

bool is_element(const xmlNode* node, const char* local_name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, x(local_name)) == 0;
}

std::string element_text(xmlNode* node) {
  std::unique_ptr<xmlChar, XmlFreeDeleter> content(xmlNodeGetContent(node));
  return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
}

// Stops the transform of `context` when `limit` passes before finish().
// libxslt checks the context's state between instructions, and a stopped
// transform unwinds and answers no result; the state is the one field the
// library reads for that, so the watchdog writes it atomically.
class TransformWatchdog {
 public:
  TransformWatchdog(xsltTransformContextPtr context, std::chrono::milliseconds limit)
      : thread_([this, context, limit] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, limit, [this] { return finished_; })) {
            fired_ = true;
            std::atomic_ref<xsltTransformState>(context->state).store(XSLT_STATE_STOPPED);
          }
        }) {}
  ~TransformWatchdog() { finish(); }
  TransformWatchdog(const TransformWatchdog&) = delete;
  TransformWatchdog& operator=(const TransformWatchdog&) = delete;

  // Ends the watch; true when the limit had passed.
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: started once the members above exist
};

// Whether the style sheet pulls in other style sheets (xsl:import,
// xsl:include): those are read while the sheet is compiled, before any
// per-transform security preference applies, so such a sheet is refused.
bool includes_other_sheets(const xmlNode* node) {
  static const xmlChar* const kXslt = x("http://www.w3.org/1999/XSL/Transform");
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (node->ns != nullptr && xmlStrEqual(node->ns->href, kXslt) &&
        (is_element(node, "import") || is_element(node, "include")))
      return true;
    if (includes_other_sheets(node->children)) return true;
  }
  return false;
}

// The journal documents of the folder as one tree.
DocPtr gather_documents(const fs::path& folder, JournalKind kind) {
  DocPtr journal(xmlNewDoc(x("1.0")));
  xmlNodePtr root = xmlNewDocNode(journal.get(), nullptr, x("journal"), nullptr);
  xmlDocSetRootElement(journal.get(), root);
  const char* type = kind == JournalKind::Send ? "Send" : "Receive";
  xmlNewProp(root, x("type"), x(type));
  int number = 0;
  for (const std::string& name : files::find_names(folder, "*.xml")) {
    DocPtr document(xmlReadFile((folder / name).c_str(), nullptr, kReadOptions));
    if (!document) continue;  // not XML: not a journal document
    xmlNodePtr top = xmlDocGetRootElement(document.get());
    if (!is_element(top, "ravelle")) continue;
    for (xmlNodePtr log = top->children; log != nullptr; log = log->next) {
      if (!is_element(log, "log")) continue;
      bool ours = false;
      for (xmlNodePtr item = log->children; item != nullptr; item = item->next)
        if (is_element(item, "type")) ours = element_text(item) == type;
      if (!ours) continue;
      xmlNodePtr copy = xmlDocCopyNode(log, journal.get(), 1);
      if (copy == nullptr) continue;
      xmlSetProp(copy, x("no"), x(std::to_string(++number).c_str()));
      xmlSetProp(copy, x("file"), x(name.c_str()));
      xmlAddChild(root, copy);
    }
  }
  return journal;
}

}  // namespace

std::string_view journal_page_name(JournalKind kind) {
  return kind == JournalKind::Send ? "sendlog" : "recvlog";
}

int render_journal_html(const fs::path& style_sheet, const fs::path& folder, JournalKind kind,
                        const fs::path& output, std::chrono::milliseconds time_limit) {
  initialise_libxml();
  // 1. The style sheet. On a failed parse libxslt leaves the tree to us.
  DocPtr style_doc(xmlReadFile(style_sheet.c_str(), nullptr, kReadOptions));
  if (!style_doc || includes_other_sheets(xmlDocGetRootElement(style_doc.get()))) return EINVAL;
  std::unique_ptr<xsltStylesheet, StyleDeleter> style(xsltParseStylesheetDoc(style_doc.get()));
  if (!style) return EINVAL;
  style_doc.release();  // now the style sheet's

  // 2. The input.
  DocPtr journal = gather_documents(folder, kind);

  // 3. The transform, fenced in.
  std::unique_ptr<xsltTransformContext, ContextDeleter> context(
      xsltNewTransformContext(style.get(), journal.get()));
  std::unique_ptr<xsltSecurityPrefs, PrefsDeleter> prefs(xsltNewSecurityPrefs());
  if (!context || !prefs) return ENOMEM;
  // The sheet reads no file (document() of anything but the sheet itself),
  // writes none and reaches no network: its input is the tree given here.
  for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                    XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
    xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
  if (xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) return EINVAL;
  xsltSetTransformErrorFunc(context.get(), nullptr, ignore_transform_error);

  DocPtr page;
  bool timed_out = false;
  {
    TransformWatchdog watchdog(context.get(), time_limit);
    page.reset(xsltApplyStylesheetUser(style.get(), journal.get(), nullptr, nullptr, nullptr, context.get()));
    timed_out = watchdog.finish();
  }
  if (timed_out) return ETIMEDOUT;
  if (!page || context->state != XSLT_STATE_OK) return EINVAL;

  // 4. The page.
  xmlChar* bytes = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&bytes, &length, page.get(), style.get()) != 0) return EINVAL;
  std::unique_ptr<xmlChar, XmlFreeDeleter> owned(bytes);
  const std::string_view text(reinterpret_cast<const char*>(bytes), bytes != nullptr ? static_cast<std::size_t>(length) : 0);
  errno = 0;
  if (!atomic_file::replace(output, text)) return errno != 0 ? errno : EIO;
  return 0;
}

int32_t make_journal_html(JournalKind kind, std::string_view setting_folder, std::string_view save_folder,
                          int mode, std::chrono::milliseconds time_limit) {
  if (mode == kHtmlNothing) return 0;
  const std::string sheet_name = std::string(journal_page_name(kind)) + ".xsl";
  const fs::path installed = paths::join(setting_folder, sheet_name);
  const fs::path copy = paths::join(save_folder, sheet_name);
  // The style sheet goes beside the documents, where a reader of the page
  // (or a later run) finds it; one that is not installed is skipped.
  std::error_code ignored;
  if (fs::is_regular_file(installed, ignored)) {
    const files::Outcome copied = files::copy_file(installed, copy, files::IfTargetExists::Overwrite);
    if (!copied) {
      save_log(kSaveFolderNotMade, "[ZepLogSave] %s Copy Error!(%d)", copy.c_str(), copied.error);
      return kSaveFolderNotMade;
    }
  }
  if (mode != kHtmlCopyAndMake) return 0;
  // The page is made with the sheet as installed, never with the copy: the
  // save folder may be open to others, who could replace the copy between
  // the copy step and the transform.
  if (!fs::is_regular_file(installed, ignored)) {
    save_log(0, "[ZepLogSave] %s File Nothing!", copy.c_str());
    return 0;
  }
  const fs::path page = paths::join(save_folder, std::string(journal_page_name(kind)) + ".html");
  const int error = render_journal_html(installed, paths::join(save_folder, ""), kind, page, time_limit);
  if (error != 0) {
    save_log(0, "[ZepLogSave] %s Execute Error[ErrorCode:%d]", copy.c_str(), error);
    return kScriptNotStarted;
  }
  save_log(0, "[ZepLogSave] %s Execute Success!", copy.c_str());
  save_log(0, "[ZepLogSave] %s Wait Success!", copy.c_str());
  return 0;
}

}  // namespace zep::smarel
