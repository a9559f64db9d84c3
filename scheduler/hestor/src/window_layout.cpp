// Sizes, places and texts of the scheduler's windows; see window_layout.h.
#include "zep/hestor/window_layout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "zep/mul_div.h"
#include "zep/paths.h"
#include "zep/profile.h"

namespace zep::hestor {
namespace {

constexpr const char* kDisplayItem = "DisplayItem";
constexpr const char* kDisplayIcon = "DisplayIcon";
constexpr const char* kLogSection = "LogDataSaveOption";
// Nonzero on purpose: with the value key absent, NoticeButton1Usable answers true and
// NoticeJournalLaunch picks the journal. A default of 0 would turn button 1 off wherever auto-save
// is off too.
constexpr int32_t kDefaultLogValue = 999;
constexpr int32_t kFontPoints = 9;
constexpr int32_t kPointsPerInch = 72;

Box Centred(int32_t width, int32_t height, int32_t screen_width, int32_t screen_height) {
  // A box larger than the screen gets a negative corner. On a 1920 pixel wide screen a 576 wide
  // box starts at (1920 - 576) / 2 = 672.
  return {(screen_width - width) / 2, (screen_height - height) / 2, width, height};
}

// The journal keys of a notice kind: the receive keys for kind 0, else the send keys.
struct LogKeys {
  const char* value;
  const char* auto_save;
  const char* auto_save_type;
  const char* folder;
  const char* default_folder;
  const char* auto_save_folder;
};
LogKeys KeysOf(int32_t kind) {
  if (kind == 0)
    return {"RecvLogValue", "RecvLogAutoSave", "RecvLogAutoSaveType", "RecvLogFolder", "RecvLog",
            "RecvLogAutoSaveWinFolder"};
  return {"SendLogValue", "SendLogAutoSave", "SendLogAutoSaveType", "SendLogFolder", "SendLog",
          "SendLogAutoSaveWinFolder"};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Font height in pixels for the given resolution, and half of it as the horizontal unit. At 96 dpi
// a = 9 * 96 / 72 = 12 and b = 6; at 120 dpi a = 15 and b = 7, as the halving drops the remainder.
Units UnitsForDpi(int32_t logical_dpi) {
  const int32_t a = zep::mul_div(kFontPoints, logical_dpi, kPointsPerInch);
  return {a, a / 2};
}

Box AboutWindowBox(const Units& u, int32_t screen_width, int32_t screen_height) {
  return Centred(96 * u.b, 17 * u.a, screen_width, screen_height);
}

Box AboutButtonBox(const Units& u) {
  // The zero screen size only spoils the corner, which is not used here; width and height don't
  // depend on it. With a = 12 and b = 6 the window is 576 by 204 and the button becomes {468, 159,
  // 90, 21}.
  const Box window = AboutWindowBox(u, 0, 0);
  const int32_t width = 15 * u.b;
  const int32_t height = 3 * u.b + u.b / 2;
  return {window.width - 3 * u.b - width, window.height - 2 * u.a - height, width, height};
}

Box ExitMessageBox(const Units& u, int32_t screen_width, int32_t screen_height) {
  return Centred(64 * u.b, 7 * u.a, screen_width, screen_height);
}

int32_t DisconnectMessageWidth(const Units& u) { return 35 * u.b; }

Box DisconnectWindowBox(const Units& u, int32_t screen_width, int32_t screen_height, int32_t subject_lines,
                        int32_t message_height) {
  // One a for each subject line and six more for everything around the texts. With a = 12, two
  // subject lines and a message 24 high, the height is 24 + 8 * 12 = 120.
  return Centred(46 * u.b, message_height + (subject_lines + 6) * u.a, screen_width, screen_height);
}

Box DisconnectButtonBox(const Units& u, const Box& window, int32_t label_length) {
  // The button grows with its label, plus four b of padding. With b = 6 a label length of 3 gives
  // 42 pixels, which starts at x = 117 in a window 276 wide.
  const int32_t width = u.b * (label_length + 4);
  const int32_t height = 2 * u.a;
  return {(window.width - width) / 2, window.height - u.a - height, width, height};
}

Box FramedTextBox(const Units& u, const Box& window) {
  // Ten b stay free on the left and one b on the right. With a = 12 and b = 6 a window of 276 by
  // 120 leaves {60, 12, 210, 96}.
  return {10 * u.b, u.a, window.width - 10 * u.b - u.b, window.height - 2 * u.a};
}

Box NoticeWindowBox(const Units& u, int32_t screen_width, int32_t screen_height, int32_t open_notices) {
  Box box = Centred(63 * u.b, 10 * u.a, screen_width, screen_height);
  // Notices are cascaded so that a new one doesn't fully cover the last: with a = 12 and b = 6,
  // each step is 12 pixels right and 24 down.
  box.x += 2 * u.b * open_notices;
  box.y += 2 * u.a * open_notices;
  return box;
}

Box NoticeButtonBox(const Units& u, const Box& window, int32_t button) {
  const int32_t width = 19 * u.b;
  const int32_t height = 4 * u.b + u.b / 2;
  // Distance from the button's lower edge to the bottom of the window, which puts button 1 over
  // the other one. With a = 12 and b = 6 both are 27 high, at 60 and 24 from the bottom, so 60 -
  // 24 - 27 = 9 pixels lie between them.
  const int32_t above = button == kButton1 ? 5 * u.a : 2 * u.a;
  return {window.width - 3 * u.b - width, window.height - above - height, width, height};
}

Box NoticeTextBox(const Units& u, const Box& window) {
  // The width must leave room for the column of NoticeButtonBox, so change the two together. With
  // a = 12, b = 6 and a window 378 wide, the text spans 24 to 240 and the buttons begin at 378 -
  // 18 - 114 = 246.
  return {2 * u.a, u.a, window.width - 19 * u.b - 4 * u.b - 2 * u.a, window.height - u.a - u.a};
}

Box IconNoticeBox(int32_t screen_width, int32_t screen_height) {
  return Centred(kSystemIconSide, kSystemIconSide, screen_width, screen_height);
}

std::string DisplayText(const std::filesystem::path& bravctrl, const char* key, const char* def) {
  return profile::get_string(bravctrl, kDisplayItem, key, def, kTextSize);
}

NoticeTexts ReadNoticeTexts(const std::filesystem::path& bravctrl, const std::filesystem::path& current_folder,
                            int32_t kind, int32_t mode) {
  struct Keys {
    const char* caption;
    const char* message;
    const char* button1;
    const char* button2;
    const char* process;
  };
  // Indexed by kind, so the row order matters. Kinds 2 and 3 differ only in their message, OK
  // against NG. A new kind needs a row here and a wider range check below.
  static constexpr Keys kKeys[] = {
      {"RecvNoticeCaption", "RecvNoticeMessage", "RecvNoticeButton1", "RecvNoticeButton2", "RecvNoticeProcess"},
      {"ScnRecvNoticeCaption", "ScnRecvNoticeMessage", "ScnRecvNoticeButton1", "ScnRecvNoticeButton2",
       "ScnRecvNoticeProcess"},
      {"SendNoticeCaption", "SendNoticeMessageOK", "SendNoticeButton1", "SendNoticeButton2", "SendNoticeProcess"},
      {"SendNoticeCaption", "SendNoticeMessageNG", "SendNoticeButton1", "SendNoticeButton2", "SendNoticeProcess"},
  };
  NoticeTexts texts;
  // Must come before the table is indexed; an unknown kind gets the default texts.
  if (kind < 0 || kind > 3) return texts;
  if (mode == kModeMessage) {
    const Keys& keys = kKeys[kind];
    texts.caption = DisplayText(bravctrl, keys.caption);
    texts.message = DisplayText(bravctrl, keys.message);
    texts.button1 = DisplayText(bravctrl, keys.button1);
    texts.button2 = DisplayText(bravctrl, keys.button2);
    texts.process = DisplayText(bravctrl, keys.process);
  } else if (kind <= 1) {
    // Outside message mode the caption field carries the icon file's path, not a title, which is
    // why open_notice lists such a window with an empty caption. Kinds 2 and 3 leave with the
    // defaults.
    const std::string icon = profile::get_string(bravctrl, kDisplayIcon, "IconFile", "", kTextSize);
    texts.caption = paths::join(current_folder.string(), icon);
    texts.icon_time = profile::get_int(bravctrl, kDisplayIcon, "Time", kDefaultIconTime);
  }
  return texts;
}

bool NoticeButton1Usable(const std::filesystem::path& norbel_cfg, int32_t kind) {
  // The scan notice doesn't depend on the journal settings, and KeysOf would hand it the send
  // keys.
  if (kind == 1) return true;
  const LogKeys keys = KeysOf(kind);
  const int32_t value = profile::get_int(norbel_cfg, kLogSection, keys.value, kDefaultLogValue);
  const int32_t auto_save = profile::get_int(norbel_cfg, kLogSection, keys.auto_save, 0);
  // Only a pair of zeros disables the button. Missing keys read as 999 and 0, which leaves it
  // usable.
  return !(value == 0 && auto_save == 0);
}

// Gives a key to look up, not the text itself. The network flag matters for 1329 alone, and an id
// without a message gives an empty string, which the caller must test before the lookup.
const char* DisconnectMessageKey(int32_t notice_id, int32_t network_flag) {
  switch (notice_id) {
    case 1329:
      return network_flag == 0 ? "SchedulerErrIdle" : "SchedulerErrNetworkDevice";
    case 1330:
      return "SchedulerErrSharedServer";
    case 1334:
      return "SchedulerErrPopServerMessage";
    default:
      return "";
  }
}

std::string ExpandLineBreaks(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    // The bound check keeps a backslash at the very end as it is. Two backslashes followed by n
    // become one backslash and a line feed, since the first is copied and only the second has an n
    // after it.
    if (message[i] == '\\' && i + 1 < message.size() && message[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

std::string DisconnectText(const std::string& subject, const std::string& message, const std::string& pop_title) {
  // With a title the message comes first, and title and subject share the last line with nothing
  // added between them: "M", "Server: " and "pc1" give "M", then "Server: pc1".
  if (!pop_title.empty()) return message + "\n" + pop_title + subject;
  return subject + "\n" + message;
}

int32_t CountLineFeeds(const std::string& text) {
  // Counts the feeds, not the lines: an empty text and a single line both give 0, two lines give
  // 1.
  return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
}

JournalLaunch NoticeJournalLaunch(const std::filesystem::path& norbel_cfg, int32_t kind, const std::string& process,
                                  const std::string& setting_path, const std::string& fax_directory,
                                  const std::string& brindon_directory) {
  const LogKeys keys = KeysOf(kind);
  const int32_t value = profile::get_int(norbel_cfg, kLogSection, keys.value, kDefaultLogValue);
  const int32_t auto_save = profile::get_int(norbel_cfg, kLogSection, keys.auto_save, 0);
  const int32_t type = profile::get_int(norbel_cfg, kLogSection, keys.auto_save_type, 0);
  JournalLaunch launch;
  // Only value 0 with auto-save on gets past this test. The pair of zeros lands here as well,
  // though NoticeButton1Usable answers false for it.
  if (value != 0 || auto_save == 0) {
    launch.what = JournalLaunch::What::Journal;
    // Without the directory the command line stays empty while the target is already set;
    // start_journal_side tells this case from Nothing by that and logs it.
    if (!fax_directory.empty()) launch.command_line = paths::join(fax_directory, process);
    return launch;
  }
  if (type == 0) {
    const std::string log_folder =
        paths::join(setting_path, profile::get_string(norbel_cfg, kLogSection, keys.folder, keys.default_folder));
    // The folder under the setting path serves as the default here. For kind 0 with neither key
    // present, Explorer gets the setting path joined with RecvLog.
    const std::string folder = profile::get_string(norbel_cfg, kLogSection, keys.auto_save_folder, log_folder);
    launch.what = JournalLaunch::What::Explorer;
    launch.command_line = Quoted("explorer") + " " + Quoted(folder);
  } else if (type == 1) {
    // Any other type falls through both branches and returns the launch as it was constructed.
    launch.what = JournalLaunch::What::Docuvane;
    if (!brindon_directory.empty()) launch.command_line = Quoted(paths::join(brindon_directory, "Brindon.exe"));
  }
  return launch;
}

}  // namespace zep::hestor
