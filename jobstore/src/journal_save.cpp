// Journal saving (see journal_save.h).
#include "journal_save.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "file_name.h"
#include "journal_save_html.h"
#include "journal_save_xml.h"
#include "data_folder_files.h"
#include "zep/files.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::smarel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSaveSection = "LogDataSaveOption";
constexpr std::string_view kSendTemplate = "$PC-$YYYY$MM$DD-$hh$mm$ss-$FAX";
constexpr std::string_view kReceiveTemplate = "$DV-$YYYY$MM$DD-$hh$mm$ss-$ID";

// Saving to a folder (target kind 0) or to Docuvane (1, 2 with a Windows
// folder).
constexpr int32_t kTargetFolder = 0;
// This value alone has read_settings fill windows_folder; every other nonzero target registers
// with that string empty.
constexpr int32_t kTargetDocuvaneWithFolder = 2;

// Steps chosen by the save type's tens digit.
constexpr uint32_t kStepsJobOnly = 1;
constexpr uint32_t kStepsHtmlOnly = 2;

// The settings of one call, read once from Norbel.cfg [LogDataSaveOption].
struct SaveSettings {
  JournalKind kind = JournalKind::Send;
  int32_t save_switch = 0;  // S: 0 saves nothing (the job is still freed)
  int32_t target = 0;       // K
  int32_t html_mode = 0;    // H
  // Filled for target 0 and left empty for a registration, which works from docuvane_folder and
  // document_template instead.
  std::string save_folder;
  std::string name_template;
  std::string docuvane_folder;
  std::string windows_folder;
  std::string document_template;
  std::string invalid_chars;
  std::string replacement;
  std::string xml_encoding;
  std::string xmlns;
  bool html_make_ng = false;  // no page whatever the save mode says
};

// Binds the path and the section, so read_settings names just a key and its default.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}
  std::string text(std::string_view key, std::string_view def) const {
    return profile::get_string(path_, kSaveSection, key, def, settings::kPathBufferSize);
  }
  int32_t number(std::string_view key, int32_t def) const { return profile::get_int(path_, kSaveSection, key, def); }

 private:
  std::string path_;
};

// Even units are the send journal and odd ones the receive journal, and that choice prefixes the
// key names. Units 3, for example, reads RecvLogAutoSave and RecvLogAutoSaveType. The caller
// admits units 0 to 3; the fields a branch does not read keep their empty or zero defaults.
SaveSettings read_settings(unsigned units, const std::string& setting_folder) {
  const SettingsFile file(paths::join(setting_folder, "Norbel.cfg"));
  SaveSettings s;
  const bool send = units == 0 || units == 2;
  s.kind = send ? JournalKind::Send : JournalKind::Receive;
  const std::string side = send ? "Send" : "Recv";
  const std::string_view file_template = send ? kSendTemplate : kReceiveTemplate;
  // F: the setting folder and the journal's sub-folder.
  const std::string default_folder =
      paths::join(setting_folder, file.text(side + "LogFolder", send ? "SendLog" : "RecvLog"));
  if (units <= 1) {
    // A manual save has no switch or target key: it is on and goes to a folder, whatever the
    // automatic keys say.
    s.save_switch = 1;
    s.target = kTargetFolder;
    s.save_folder = file.text(side + "LogManualSaveWinFolder", default_folder);
    s.html_mode = file.number(side + "LogManualSaveCreateHTML", 0);
    s.name_template = file.text(side + "LogFileName", file_template);
  } else if (units <= 3) {
    s.save_switch = file.number(side + "LogAutoSave", 0);
    s.target = file.number(side + "LogAutoSaveType", 0);
    if (s.target == kTargetFolder) {
      s.save_folder = file.text(side + "LogAutoSaveWinFolder", default_folder);
      s.html_mode = file.number(side + "LogAutoSaveCreateHTML", 0);
      s.name_template = file.text(side + "LogFileName", file_template);
    } else {
      // On this path name_template stays empty, since register_document names the document from
      // document_template.
      s.docuvane_folder = file.text(side + "LogAutoSaveDocFolder",
                                    send ? "Corvex Desktop\\SendLog" : "Corvex Desktop\\RecvLog");
      if (s.target == kTargetDocuvaneWithFolder)
        s.windows_folder = file.text(side + "LogAutoSaveWinFolder", setting_folder);
      s.document_template = file.text(side + "LogDocName", file_template);
    }
  }
  // Both the folder names and the document names are built with these two, so they are read
  // whatever the target is.
  s.invalid_chars = file.text("InvalidCode", kDefaultInvalidChars);
  s.replacement = file.text("ReplaceCode", kDefaultReplacement);
  s.xml_encoding = file.text("xmlencoding", "UTF-8");
  s.xmlns = file.text("xmlns", "");
  s.html_make_ng = file.number("HtmlMakeNG", 0) != 0;
  return s;
}

// The names below serve the log lines; the calls themselves go through JournalAccess.
const char* read_name(JournalKind kind) {
  return kind == JournalKind::Send ? "FaxTransmission_GetEntryParam" : "FaxReception_GetEntryParam";
}
const char* free_name(JournalKind kind) {
  return kind == JournalKind::Send ? "FaxTransmission_Delete" : "FaxReception_Delete";
}

// The text after the last dot, without the dot: "a.b.tif" gives "tif". A name with no dot gives an
// empty string.
std::string extension_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(file_name.substr(dot + 1));
}

// The XML document's name: the image's with its extension replaced by xml.
std::string xml_name_for(std::string_view image_name) {
  // Cutting at the last dot turns "a.b.tif" into "a.b.xml". Without a dot, rfind answers npos,
  // substr keeps the whole name, and ".xml" is simply appended.
  const auto dot = image_name.rfind('.');
  return std::string(image_name.substr(0, dot)) + ".xml";
}

// A sent job counts as TIFF without a look at its name. A received one is told by its extension in
// any letter case, so "X.PDF" gives kDataFormatPdf; an extension that is missing or not listed
// gives kDataFormatOther.
int32_t data_format_of(const SavedJob& job) {
  if (job.kind == JournalKind::Send) return kDataFormatTiff;
  const std::string extension = text::to_ascii_lower(extension_of(trim_blanks(job.job_file)));
  if (extension == "tif" || extension == "tiff") return kDataFormatTiff;
  if (extension == "pdf") return kDataFormatPdf;
  return kDataFormatOther;
}

// One call's progress: the count and the failure that ended it.
class SaveCall {
 public:
  // Keeps references, not copies, so the request, the access functions and the settings must
  // outlive this object. save_journal holds all three until it has taken the result.
  SaveCall(const SaveRequest& request, const JournalAccess& access, const SaveSettings& settings)
      : request_(request), access_(access), settings_(settings) {}

  // The job step over one job, or a broadcast group. False when it ended the
  // call (the result is then set).
  bool run_job_step();
  // A recorded failure wins over the count. An empty journal ends the step without a failure and
  // with the count at 0, so the answer is then 0.
  int32_t result() const { return failure_ ? *failure_ : count_; }

 private:
  int32_t read_job(SavedJob& job);
  int32_t free_job(const SavedJob& job);
  bool save_to_folder(const SavedJob& job, const FileNameRequest& names, const std::string& image_path);
  bool register_document(const SavedJob& job, const FileNameRequest& names, const std::string& image_path);
  // Returns false so that a bool step can record its code and end the call in one statement.
  bool fail(int32_t code) {
    failure_ = code;
    return false;
  }

  const SaveRequest& request_;
  const JournalAccess& access_;
  const SaveSettings& settings_;
  // Live rows as the last successful read reported them, less one for a job freed since.
  int32_t count_ = 0;
  std::optional<int32_t> failure_;
};

// Tries until the read succeeds or answers kNoRecord, which ends the loop at once; other failures
// are tried again, up to kJournalTries. Each attempt is logged with its own result.
int32_t SaveCall::read_job(SavedJob& job) {
  int32_t result = 0;
  for (int attempt = 1; attempt <= kJournalTries; ++attempt) {
    // Each attempt starts from an empty job, so fields filled by a failed read do not mix into the
    // next one.
    job = SavedJob{};
    int32_t count = count_;
    result = access_.read(settings_.kind, request_.rec_id, job, count);
    // The local count is taken over on success alone, so a failed read cannot disturb count_.
    if (result == 0) count_ = count;
    save_log(result, "[ZepLogSave] %s[RecId=%d, RecCount=%d]", read_name(settings_.kind), request_.rec_id,
             count);
    if (result == 0 || result == kNoRecord) break;
    // No wait follows the last attempt: 10 tries at the default 500 ms delay sleep 9 times, 4.5
    // seconds in total. The process-wide save lock is held meanwhile.
    if (attempt < kJournalTries) std::this_thread::sleep_for(request_.retry_delay);
  }
  return result;
}

int32_t SaveCall::free_job(const SavedJob& job) {
  int32_t result = 0;
  for (int attempt = 1; attempt <= kJournalTries; ++attempt) {
    // Frees by the RecId found in the job that was read, because the request's may be 0, which
    // stands for the oldest finished job and not for a row. Unlike read_job, this loop tries again
    // after every nonzero result, kNoRecord included.
    result = access_.free(settings_.kind, job.rec_id);
    save_log(result, "[ZepLogSave] %s[RecId=%d]", free_name(settings_.kind), job.rec_id);
    if (result == 0) break;
    if (attempt < kJournalTries) std::this_thread::sleep_for(request_.retry_delay);
  }
  return result;
}

// Makes the folder, copies the image and then writes the XML document beside it. The first step
// that fails records its code and ends the call, so run_job_step does not reach the free and the
// job keeps its row.
bool SaveCall::save_to_folder(const SavedJob& job, const FileNameRequest& names, const std::string& image_path) {
  const bool send = job.kind == JournalKind::Send;
  const std::string& folder = settings_.save_folder;
  if (folder.empty() || !paths::create_folder_chain(folder)) {
    save_log(kSaveFolderNotMade, "[ZepLogSave] Make Directory Error!(%d)[%s]", errno, folder.c_str());
    return fail(kSaveFolderNotMade);
  }
  // Works on a copy, because the folder and extension belong to this kind of target alone;
  // register_document clears both.
  FileNameRequest request = names;
  request.folder = folder;
  // A sent image is saved as "tif" whatever its stored name ends in, while a received one keeps
  // its own extension.
  const std::string extension = send ? std::string("tif") : extension_of(trim_blanks(job.job_file));
  request.extension = extension;
  const std::string name = make_file_name(request);
  const std::string target = child_path(folder, name);

  // The finished name comes from a configurable template and job data, so it is checked before the
  // copy. A name that is not a bare file name becomes EINVAL without touching the disk and takes
  // the same failure path as a failed copy. An existing target of that name is overwritten.
  const files::Outcome copied = is_bare_file_name(name)
                                    ? files::copy_file(image_path, target, files::IfTargetExists::Overwrite)
                                    : files::Outcome{EINVAL};
  const char* what = send ? "TIFFile" : "ImageFile";
  if (!copied) {
    save_log(kSaveFolderNotMade, "[ZepLogSave] %s Copy Error!(%d)[%s\u2192%s]", what, copied.error,
             image_path.c_str(), target.c_str());
    return fail(kSaveFolderNotMade);
  }
  save_log(0, "[ZepLogSave] %s Copy Success![%s\u2192%s]", what, image_path.c_str(), target.c_str());

  // The XML takes its name from the finished image name, so the pair shares one base name in the
  // folder.
  const std::string xml_path = child_path(folder, xml_name_for(name));
  JournalXmlContext context;
  context.encoding = settings_.xml_encoding;
  context.xmlns = settings_.xmlns;
  context.device_folder = request_.device_folder;
  context.label_folder = request_.label_folder;
  context.file_name = name;
  // When this fails, the image copied above stays in the folder and the job is not freed.
  if (write_journal_xml(xml_path, job, context) != 0) {
    save_log(kJournalNotWritten, "[ZepLogSave] XMLFile Make Error![%s]", xml_path.c_str());
    return fail(kJournalNotWritten);
  }
  save_log(0, "[ZepLogSave] XMLFile Make Success![%s]", xml_path.c_str());
  return true;
}

// Hands the callback the image's path in the data folder together with a document name; no copy is
// made here.
bool SaveCall::register_document(const SavedJob& job, const FileNameRequest& names, const std::string& image_path) {
  FileNameRequest request = names;
  // A document name is neither a path nor a file with an extension, so both parts are emptied
  // before make_file_name runs with the document template.
  request.folder = {};
  request.extension = {};
  request.name_template = settings_.document_template;
  const std::string document = make_file_name(request);
  const char* folder = settings_.docuvane_folder.c_str();
  if (request_.registration == nullptr) {
    save_log(0, "[ZepLogSave] Docuvane Reg Function Address Error![%s/%s]", folder, document.c_str());
    return true;
  }
  save_log(0, "[ZepLogSave] Docuvane Reg Start[%s/%s]", folder, document.c_str());
  const int32_t registered = request_.registration(image_path.c_str(), document.c_str(), folder,
                                                   data_format_of(job), settings_.target,
                                                   settings_.windows_folder.c_str());
  save_log(registered, "[ZepLogSave] Docuvane Reg End  [%s/%s]", folder, document.c_str());
  // Any nonzero answer of the callback reaches the caller as kJournalNotWritten; the callback's
  // own code is found in the log line above.
  return registered == 0 || fail(kJournalNotWritten);
}

// Handles one job per round, in the order read, name, save, free. It answers true after the last
// job of the call and false when the call ended early, either with a code set by fail() or because
// no finished job was left. save_journal makes the page only after true, or when it skips this
// step altogether.
bool SaveCall::run_job_step() {
  for (;;) {
    // 1, 2. Read the job; an empty journal is no failure.
    SavedJob job;
    const int32_t read = read_job(job);
    if (read != 0) {
      // With RecId 0 the caller asked for whichever job is oldest, so finding none is a normal end
      // with the result 0. This also holds in a later round of a group. A RecId that was named but
      // not found is a failure and returns kNoRecord.
      if (read == kNoRecord && request_.rec_id == 0) {
        count_ = 0;
        return false;
      }
      return fail(read);
    }
    // 3, 4. The image and the device section the job is shown under.
    const std::string section =
        find_device_section(request_.data_folder, request_.device_folder, trim_blanks(job.device_id))
            .value_or(std::string(kNoDeviceSection));
    // From here on the job carries the section it is shown under instead of the stored device id,
    // so the XML writer gets the replaced value.
    job.device_id = section;
    std::string device_name;
    if (job.kind == JournalKind::Receive && section != kNoDeviceSection)
      device_name = profile::get_string(paths::join(request_.device_folder, "dev.ini"), section, "DisplayName",
                                        "", settings::kPathBufferSize);

    // 5. The token values.
    const std::string computer = trim_blanks(job.com_name);
    // The number is masked before it becomes a token, so file and document names get the form
    // mask_fax_number returns.
    const std::string fax_number = trim_blanks(mask_fax_number(job.cs_number));
    const std::string device = trim_blanks(device_name);
    // A device type of 0 leaves the remote token empty, even when the row holds a cs_remote value.
    const std::string remote = job.device_type != 0 ? trim_blanks(job.cs_remote) : std::string();
    const std::string entry_time = trim_blanks(job.entry_time);
    FileNameRequest names;
    names.name_template = settings_.name_template;
    names.invalid_chars = settings_.invalid_chars;
    names.replacement = settings_.replacement;
    // Each kind fills its own two tokens, matching its default template: $PC and $FAX for sends,
    // $DV and $ID for receives. The other two keep their defaults.
    if (job.kind == JournalKind::Send) {
      names.computer = computer;
      names.fax_number = fax_number;
    } else {
      names.device = device;
      names.remote = remote;
    }
    names.time_text = entry_time;

    // 6, 7. Save or register. The image name is a bare file name, so the
    // path cannot leave the data folder.
    if (settings_.save_switch != 0) {
      const std::string image_name = trim_blanks(job.job_file);
      if (!is_bare_file_name(image_name)) {
        save_log(kSaveFolderNotMade, "[ZepLogSave] %s Copy Error!(%d)[%s\u2192%s]",
                 job.kind == JournalKind::Send ? "TIFFile" : "ImageFile", EINVAL, image_name.c_str(),
                 settings_.save_folder.c_str());
        return fail(kSaveFolderNotMade);
      }
      // The data folder ends in its separator (one without runs into the
      // name, as the store has always joined them).
      const std::string image_path = data_folder_path(request_.data_folder, image_name);
      // Every target other than 0 goes to the registration, not just 1 and 2.
      const bool saved = settings_.target == kTargetFolder ? save_to_folder(job, names, image_path)
                                                           : register_document(job, names, image_path);
      // The failure code is already recorded. Leaving here, ahead of the free, keeps the job in
      // the journal for another save.
      if (!saved) return false;
    }

    // 8. Free the job once its files are safe.
    if (request_.del_flag != 0) {
      const int32_t freed = free_job(job);
      if (freed != 0) return fail(freed);
      // The read counted this job among the live rows, so the count drops by one: a read reporting
      // 5 rows gives 4 after the free. A group of three starting at 5 ends at 2, provided nobody
      // else changes the journal, since each round reads the count afresh.
      --count_;
    }

    // 9. The automatic send save takes a whole broadcast group: the next
    // oldest finished job is the group's next member. Only the freeing form
    // moves on (otherwise the same job would be read again), so it ends.
    const bool next_member = (request_.save_type % 10) == 2 && job.rest_rec_cnt != 0 &&
                             request_.rec_id == 0 && request_.del_flag != 0;
    // Another round starts with a new read. If that round fails, the members freed before it stay
    // freed, and the caller gets the failure code instead of a count.
    if (!next_member) return true;
  }
}

// The library's one critical section around every save of this process.
std::mutex& save_section() {
  // Made on first use and shared by all callers. A std::mutex is not recursive and is held while
  // the registration callback runs, so the callback must not start another save on the same
  // thread.
  static std::mutex section;
  return section;
}

}  // namespace

std::optional<std::string> find_device_section(std::string_view data_folder, std::string_view device_folder,
                                               std::string_view device_id) {
  // The two folders are compared as text. Two spellings of one folder, such as with and without a
  // trailing separator, count as different and go through the port search below.
  if (data_folder == device_folder) return std::string(device_id);
  const std::string port = profile::get_string(paths::join(data_folder, "dev.ini"), device_id, "Port", "",
                                                settings::kPathBufferSize);
  const std::string devices = paths::join(device_folder, "dev.ini");
  const int32_t registered = profile::get_int(devices, "Configuration", "RegisteredDevices", 0);
  // The section name has two digits, so 3 becomes "Device03" and the search stops at 99 even if
  // more devices are registered. With RegisteredDevices missing or 0 the loop does not run.
  for (int32_t n = 1; n <= registered && n <= 99; ++n) {
    char section[32];
    std::snprintf(section, sizeof section, "Device%02d", static_cast<int>(n));
    // The default of 99 is neither 2 nor 3, so a section without a Type is passed over. Of several
    // sections that match, the lowest number is returned.
    const int32_t type = profile::get_int(devices, section, "Type", 99);
    if ((type == 2 || type == 3) &&
        profile::get_string(devices, section, "Port", "", settings::kPathBufferSize) == port)
      return std::string(section);
  }
  // run_job_step turns this answer into kNoDeviceSection, so a job without a matching device is
  // still saved.
  return std::nullopt;
}

int32_t save_journal(const SaveRequest& request, const JournalAccess& access) {
  // Taken before the first log line and held to the return, so the log lines of two saves in this
  // process do not mix.
  std::lock_guard section(save_section());
  save_log(0, "[ZepLogSave] >> Start  [Save Type=%d, RecId=%d, DelFlag=%d]", static_cast<int>(request.save_type),
           request.rec_id, request.del_flag);
  save_log(0, "[ZepLogSave] $$ DBPath [%s]", request.data_folder.c_str());
  save_log(0, "[ZepLogSave] $$ DevPath [%s]", request.device_folder.c_str());
  save_log(0, "[ZepLogSave] $$ SettingPath [%s]", request.setting_folder.c_str());
  save_log(0, "[ZepLogSave] $$ LanguagePath [%s]", request.label_folder.c_str());

  // Save type 12 splits into units 2 and tens 1: an automatic send save without a page. Type 20
  // gives units 0 and tens 2: the page alone, with the manual send settings.
  const unsigned units = request.save_type % 10;
  const unsigned tens = request.save_type / 10;
  // Stays 0 for units 4 to 9, which get the log lines and nothing else.
  int32_t result = 0;
  if (units <= 3) {
    const SaveSettings settings = read_settings(units, request.setting_folder);
    SaveCall call(request, access, settings);
    // An ended job step (a failure, or no finished job left) makes no page.
    const bool html = tens == kStepsHtmlOnly || call.run_job_step();
    // Taken before the page is made, so the page has no influence on the answer. With the page
    // alone no job was read, and the result is 0.
    result = call.result();
    // The HTML page, after the job step or alone.
    if (html && settings.save_switch != 0 && settings.target == kTargetFolder && tens != kStepsJobOnly) {
      // HtmlMakeNG overrides the configured mode. The page function is still called, with
      // kHtmlNothing.
      const int mode = settings.html_make_ng ? kHtmlNothing : settings.html_mode;
      make_journal_html(settings.kind, request.setting_folder, settings.save_folder, mode,
                        request.html_time_limit);
    }
  }
  save_log(result, "[ZepLogSave] << Return [Save Type=%d, RecId=%d, DelFlag=%d]",
           static_cast<int>(request.save_type), request.rec_id, request.del_flag);
  return result;
}

}  // namespace zep::smarel
