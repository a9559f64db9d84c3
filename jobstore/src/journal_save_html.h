// The HTML form of a save folder's journal: the journal's style sheet
// ("sendlog.xsl" or "recvlog.xsl", installed in the setting folder) is copied
// into the save folder, and the saved XML documents of that folder are turned
// into one HTML page ("sendlog.html" or "recvlog.html") by libxslt, in this
// process, with the sheet as installed (the copy is for readers of the page).
//
// The transform runs with a time limit: a watchdog thread stops it when the
// limit passes, and the call then fails cleanly (the XML documents stay, the
// previous HTML page stays). The style sheet may not read other files (nor
// import or include other sheets), write files, make folders or reach the
// network.
//
// Callers: journal_save.cpp, inside the saving's critical section. Every
// outcome is written to Smarel.log here; the result never changes the
// saving's own result.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "journal_save_job.h"

namespace zep::smarel {

// Modes of the HTML step.
inline constexpr int kHtmlCopyOnly = 0;
inline constexpr int kHtmlCopyAndMake = 1;
inline constexpr int kHtmlNothing = 2;

inline constexpr std::chrono::milliseconds kHtmlTimeLimit{30000};

// "sendlog" or "recvlog": the base name of the journal's style sheet and page.
std::string_view journal_page_name(JournalKind kind);

// Builds `output` from the journal documents of `folder` whose type is the
// journal's ("Send" or "Receive") with the style sheet. 0, or an errno value:
// ETIMEDOUT (over the limit), EINVAL (the style sheet did not load or the
// transform failed), or the error of the write.
int render_journal_html(const std::filesystem::path& style_sheet, const std::filesystem::path& folder,
                        JournalKind kind, const std::filesystem::path& output,
                        std::chrono::milliseconds time_limit);

// The HTML step: mode 2 does nothing; otherwise the style sheet is copied
// from the setting folder to the save folder (when it is installed), and in
// mode 1 the page is made. 0, kSaveFolderNotMade (-713) when the copy failed,
// kScriptNotStarted (-714) when the page was not made.
int32_t make_journal_html(JournalKind kind, std::string_view setting_folder, std::string_view save_folder,
                          int mode, std::chrono::milliseconds time_limit = kHtmlTimeLimit);

}  // namespace zep::smarel
