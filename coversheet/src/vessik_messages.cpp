// The editor's message boxes (see vessik_messages.h).
#include "zep/vessik/vessik_messages.h"

#include "zep/vessik/vessik_state.h"

namespace zep::vessik::messages {

namespace {

using form::MessageButtons;
using form::MessageIcon;

constexpr int kCaption = 1;
// Negative label numbers are valid, because GetLabelName adds 300: -196 reads the entry "name104".
constexpr int kFileFault = -196;

// `title` is a label number while `text` is finished text, so callers look up the text and leave
// the caption to this function. Boxes that ask something must pass their buttons; the default is
// Ok alone.
form::MessageRequest box(std::string text, int title, MessageIcon icon,
                         MessageButtons buttons = MessageButtons::Ok) {
  return {.text = std::move(text), .caption = GetLabelName(title), .icon = icon, .buttons = buttons};
}

}  // namespace

form::MessageRequest NoDatabase(const std::string& database_path) {
  return box(GetLabelName(kFileFault) + "\n" + database_path, kCaption, MessageIcon::Warning);
}

// Shares the text of NoDatabase, so a change there shows in both.
form::MessageRequest DatabaseFailure(const std::string& database_path) {
  return NoDatabase(database_path);
}

// Three answers: Cancel stops the command, No goes on without saving, Yes saves first.
form::MessageRequest UnsavedChanges() {
  return box(GetLabelName(151), kCaption, MessageIcon::Warning, MessageButtons::YesNoCancel);
}

form::MessageRequest NoSheet() { return box(GetLabelName(152), kCaption, MessageIcon::Warning); }

// Form1::place_image goes on loading only on Yes; another answer clears the page. The path stands
// on the third line, below both labels.
form::MessageRequest PictureMissing(const std::string& path) {
  return box(GetLabelName(kFileFault) + "\n" + GetLabelName(160) + "\n" + path, 3,
             MessageIcon::Warning, MessageButtons::YesNo);
}

// The two blanks before the path are part of the text that the tests compare.
form::MessageRequest FileFailed(const std::string& path) {
  return box(GetLabelName(156) + "  " + path, kCaption, MessageIcon::Warning);
}

// The same label as FileFailed, but without a path.
form::MessageRequest PicturePathTooLong() { return box(GetLabelName(156), kCaption, MessageIcon::Warning); }

form::MessageRequest PlacingPicture() { return box(GetLabelName(172), 173, MessageIcon::Information); }

form::MessageRequest LowDiskSpace() { return box(GetLabelName(174), 201, MessageIcon::Warning); }

form::MessageRequest ForbiddenCharacter() { return box(GetLabelName(176), 177, MessageIcon::Warning); }

form::MessageRequest ReservedName() { return box(GetLabelName(179), 177, MessageIcon::Warning); }

// The sheet's name goes on a line of its own below the question.
form::MessageRequest DeleteSheet(const std::string& name) {
  return box(GetLabelName(157) + "\n" + name, 20, MessageIcon::Warning, MessageButtons::OkCancel);
}

form::MessageRequest ReplaceInFolder() {
  return box(GetLabelName(166) + "\n" + GetLabelName(167), 5, MessageIcon::Information,
             MessageButtons::OkCancel);
}

// Caption 177 also heads the forbidden-character and reserved-name boxes, so a new wording of that
// label changes all three.
form::MessageRequest ReplaceFromOtherFolder() {
  return box(GetLabelName(178), 177, MessageIcon::Information, MessageButtons::OkCancel);
}

form::MessageRequest FolderExists() { return box(GetLabelName(169), 83, MessageIcon::Warning); }

form::MessageRequest FoldersFull() { return box(GetLabelName(702), 83, MessageIcon::Warning); }

// The list is kept by hand: a new message function needs a line here with a key of its own. The
// boxes are built but not shown, and the paths are only put together, so no file has to exist.
// Labels and paths are read at the call, so the setting paths must be set before it.
std::vector<std::pair<std::string, form::MessageRequest>> all_for_review() {
  const std::string database = DatabaseFilePath();
  const std::string sheet = SheetFilePath("Orders" + std::string(".kqt"));
  return {{"no-database", NoDatabase(database)},
          {"database-failure", DatabaseFailure(database)},
          {"unsaved-changes", UnsavedChanges()},
          {"no-sheet", NoSheet()},
          {"picture-missing", PictureMissing(g_strSettingPath + "/logo.bmp")},
          {"file-failed", FileFailed(sheet)},
          {"low-disk-space", LowDiskSpace()},
          {"forbidden-character", ForbiddenCharacter()},
          {"reserved-name", ReservedName()},
          {"delete-sheet", DeleteSheet("Orders.kqt")},
          {"replace-in-folder", ReplaceInFolder()},
          {"replace-from-other-folder", ReplaceFromOtherFolder()},
          {"folder-exists", FolderExists()},
          {"folders-full", FoldersFull()},
          {"picture-path-too-long", PicturePathTooLong()},
          {"placing-picture", PlacingPicture()}};
}

}  // namespace zep::vessik::messages
