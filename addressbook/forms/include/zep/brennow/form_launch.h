// The modal dialogs and dialog chains that the main window's commands open.
// Each call returns when its dialog has closed; what it did is read from the
// program state (g_intCancelFlag, g_lngTourokuId). The main window calls
// these; each is implemented beside the form it shows.
#pragma once

class QWidget;

namespace zep::brennow {

// frmPersonalData: a new person when g_lngTourokuId is 0 (joining
// g_intCurrentGroupId when that is not 0), else the person with that id.
void ShowPersonalData(QWidget* owner);

// frmGroup: groups and their members.
void ShowGroupDialog(QWidget* owner);

// frmGetDevMessage: fetches the registered devices' phone books and adds the
// numbers the book does not know through UpdatePersonalData.
void ShowDevicePhoneBook(QWidget* owner);

// menu11(8) and menu11(9): the import chain (file chooser, file type, field
// selection, import run) and the export chain.
void ImportEntries(QWidget* owner);
void ExportEntries(QWidget* owner);

}  // namespace zep::brennow
