// The editor's message boxes, each built in one place from its labels, icon
// and buttons, so that the code that shows a box and the screen renderer that
// draws it for review show the same box. Line breaks are "\n".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zep/form/dialogs.h"

namespace zep::vessik::messages {

// No NorbelNet.mdb at start: label -196, the database path; title label 1.
form::MessageRequest NoDatabase(const std::string& database_path);
// A database failure during a command: as NoDatabase, the page kept.
form::MessageRequest DatabaseFailure(const std::string& database_path);
// New, Open and closing with changes: label 151, Yes/No/Cancel.
form::MessageRequest UnsavedChanges();
// A file that is no cover sheet: label 152.
form::MessageRequest NoSheet();
// A picture of the sheet is missing: labels -196 and 160 and the path; Yes loads on.
form::MessageRequest PictureMissing(const std::string& path);
// A sheet file or a sheet to delete that cannot be written or removed: label
// 156, two blanks, the path.
form::MessageRequest FileFailed(const std::string& path);
// A picture path of 100 bytes or more: label 156 alone.
form::MessageRequest PicturePathTooLong();
// Before a new image frame is placed: label 172, title label 173.
form::MessageRequest PlacingPicture();
// Too little free space before a snapshot: label 174, title label 201.
form::MessageRequest LowDiskSpace();
// Sheet names: a forbidden character (label 176) or a reserved name (label 179).
form::MessageRequest ForbiddenCharacter();
form::MessageRequest ReservedName();
// The delete dialog's question: label 157, the name; title label 20.
form::MessageRequest DeleteSheet(const std::string& name);
// The save-as dialog's questions: a registered name of the chosen folder or an
// unregistered file of that name (labels 166, 167; title label 5), a name
// registered in another folder (label 178; title label 177).
form::MessageRequest ReplaceInFolder();
form::MessageRequest ReplaceFromOtherFolder();
// The new-folder dialog: the name exists (label 169) or all 99 folder ids of
// the country are taken (label 702); title label 83.
form::MessageRequest FolderExists();
form::MessageRequest FoldersFull();

// Every box with a name, for the screen renderer.
std::vector<std::pair<std::string, form::MessageRequest>> all_for_review();

}  // namespace zep::vessik::messages
