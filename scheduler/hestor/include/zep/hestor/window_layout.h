// Sizes, places and texts of the scheduler's own windows (About, the
// disconnection notice, the exit message and the four notice windows), as
// pure functions that tests call without a window.
//
// Every size is a multiple of two units taken at each layout: a, the height
// in pixels of a 9-point font at the screen's logical DPI (rounded as
// MulDiv rounds), and b = a / 2. Rectangles are the windows' own areas;
// the title bar and frame are the window manager's.
//
// Texts come from BravCtrl.cfg [DisplayItem] of the current folder, 256
// characters each, empty when missing; Norbel.cfg [LogDataSaveOption]
// decides whether button 1 of a journal notice is usable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zep::hestor {

struct Units {
  int32_t a = 0;
  int32_t b = 0;
};
struct Box {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

Units UnitsForDpi(int32_t logical_dpi);

// Button ids of the windows.
inline constexpr int32_t kButton1 = 1;
inline constexpr int32_t kButton2 = 2;
// Notice display modes: 1 a message window; any other an icon window, and 2
// keeps it topmost, hides it after its time and lets a tray click replace it.
inline constexpr int32_t kModeMessage = 1;
inline constexpr int32_t kModeIconTimed = 2;
inline constexpr int32_t kDefaultIconTime = 5000;
inline constexpr int32_t kTextSize = 256;
// A system icon's side, the size of an icon notice.
inline constexpr int32_t kSystemIconSide = 32;

// About: 96b x 17a, centred, its button 15b x 3.5b at 3b from the right
// and 2a from the bottom.
Box AboutWindowBox(const Units& u, int32_t screen_width, int32_t screen_height);
Box AboutButtonBox(const Units& u);
// Exit message: 64b x 7a, centred.
Box ExitMessageBox(const Units& u, int32_t screen_width, int32_t screen_height);
// Disconnection notice: 46b wide, (lines + 6) a plus the message's measured
// height high, centred; its button b x (label length + 4) wide and 2a high,
// centred, a above the bottom.
int32_t DisconnectMessageWidth(const Units& u);
Box DisconnectWindowBox(const Units& u, int32_t screen_width, int32_t screen_height, int32_t subject_lines,
                        int32_t message_height);
Box DisconnectButtonBox(const Units& u, const Box& window, int32_t label_length);
// The text area of the disconnection notice and the exit message.
Box FramedTextBox(const Units& u, const Box& window);
// Notice, message mode: 63b x 10a, the centre moved 2b right and 2a down for
// each open notice (this one included); buttons 19b x 4.5b at 3b from the
// right, button 1 5a and button 2 2a above the bottom.
Box NoticeWindowBox(const Units& u, int32_t screen_width, int32_t screen_height, int32_t open_notices);
Box NoticeButtonBox(const Units& u, const Box& window, int32_t button);
Box NoticeTextBox(const Units& u, const Box& window);
// Notice, icon mode: one system icon, centred.
Box IconNoticeBox(int32_t screen_width, int32_t screen_height);

// A [DisplayItem] text of BravCtrl.cfg (256 characters, default empty).
std::string DisplayText(const std::filesystem::path& bravctrl, const char* key, const char* def = "");

struct NoticeTexts {
  std::string caption;  // in icon mode the icon file's path
  std::string message;
  std::string button1;
  std::string button2;
  std::string process;
  int32_t icon_time = 0;  // icon mode
};
// The texts of a notice of `kind` shown in `mode`; `current_folder` holds
// the icon file of an icon notice.
NoticeTexts ReadNoticeTexts(const std::filesystem::path& bravctrl, const std::filesystem::path& current_folder,
                            int32_t kind, int32_t mode);
// Button 1 of a journal notice (kinds 0, 2, 3) is disabled when the journal
// keeps no rows and auto-save is off; a scan notice's is always usable.
bool NoticeButton1Usable(const std::filesystem::path& norbel_cfg, int32_t kind);

// The message key of a disconnection notice by its id and network flag ("" none).
const char* DisconnectMessageKey(int32_t notice_id, int32_t network_flag);
// The message with each two-character "\n" made a line break.
std::string ExpandLineBreaks(const std::string& message);
// What the disconnection notice draws: with a POP title, message, line feed,
// POP title and subject; otherwise subject, line feed, message.
std::string DisconnectText(const std::string& subject, const std::string& message, const std::string& pop_title);
int32_t CountLineFeeds(const std::string& text);

// What button 1 of a journal notice starts.
struct JournalLaunch {
  enum class What { Journal, Explorer, Docuvane, Nothing } what = What::Nothing;
  std::string command_line;  // empty with a missing Directory Path
};
// `kind` 0 (receive keys) or 2 and 3 (send keys); `setting_path` the fax
// Setting Path, `fax_directory` and `brindon_directory` the Directory Paths.
JournalLaunch NoticeJournalLaunch(const std::filesystem::path& norbel_cfg, int32_t kind, const std::string& process,
                                  const std::string& setting_path, const std::string& fax_directory,
                                  const std::string& brindon_directory);

}  // namespace zep::hestor
