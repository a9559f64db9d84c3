// The program-wide state of the send program Tollan: the globals that its
// start-up, settings, dialogs and send pipeline share, and that the send
// panel, the preview and the options dialog read and set. One object for the
// whole run; the program has one GUI thread and nothing else touches it.
//
// The names are those the modules use for them (g_bCommandTiff ...). The
// modal dialogs return their results here: a dialog sets its flag to the
// abandon value when it loads and clears it on OK, and the caller reads it
// after the modal call.
#pragma once

#include <cstdint>
#include <string>

#include "zep/cover_sheet_person.h"

namespace zep::tollan {

// The font of the subject or comment box, as the cover-sheet keys carry it.
struct CoverSheetFont {
  int16_t Size = 0;
  std::string Name;
  bool Bold = false;
  bool Italic = false;
  bool Strikethrough = false;
  bool Underline = false;
};

// Resolution code (0-5) and quality index (0, 1) of the send in progress.
struct SendOption {
  int16_t Resolution = 0;
  int16_t Quality = 1;
};

// One device's state as GetDeviceInfo reads it.
struct DeviceInfo {
  int16_t Status = 0;
  std::string StatusText;
  std::string Port;  // the port, or the server's network folder for Types 2 and 3
  int16_t PaperSize = 0;
  std::string PaperSizeText;
  int16_t Resolution = 0;
  std::string ResolutionText;
};

// Flags 1 or 0: some registered device offers the resolution bit 1, 2, 4,
// 64, 2048, 4096 (Resolution[0..5]) or the paper bit 8, 16, 32 (Paper[0..2]).
struct DeviceCapability {
  int16_t Resolution[6] = {0, 0, 0, 0, 0, 0};
  int16_t Paper[3] = {0, 0, 0};
};

// Which of the send program's other windows are shown.
struct WindowView {
  bool bPreviewWindow = false;
  bool bOptionWindow = false;
};

struct ProgramState {
  // ---- Start-up ----------------------------------------------------------
  std::string g_strCommandTiff;         // the command-line text, one pair of quotes removed
  bool g_bCommandTiff = false;          // the command-line document was taken in
  int16_t g_CountryCode = 0;
  int16_t g_nFontSwitch = 0;
  int16_t g_nDeviceConnectionRetry = 0;
  int16_t g_nDeviceConnectionInterval = 0;
  bool g_PreviewInResolution = false;
  bool g_AutoPreview = false;
  bool g_bStartFromOtherApp = false;    // F10: a printed document is on its way

  // ---- Options (Norbel.cfg [Option]) -------------------------------------
  int16_t g_nResolution = 0;
  int16_t g_CoverSheetSetting = 0;      // 0 per destination, 1 per group, 2 none
  int16_t g_nCoverSheetSetting_S = 0;
  int16_t g_nQuality = 1;
  int16_t g_nCoverMsg = 1;
  int16_t g_nGetDevPhone = 1;
  int16_t g_bSendingFax = 1;
  int16_t g_bSendCheckMessage = 0;
  int16_t g_bSendDirectInput = 0;
  int16_t g_bSendReInput = 0;
  std::string g_strOptionCoverSheetName = "Quick.Kqt";
  std::string g_strResolutionText;
  // The scheduler's notice switches (Hestor.cfg [ZEP Control]).
  int16_t g_nReceiveNotice = 0;
  int16_t g_nSendResultNotice = 0;
  int16_t g_nDeviceDisconnectionNotice = 0;
  int16_t g_nServerDisconnectionNotice = 0;

  // ---- Paths and names -----------------------------------------------------
  std::string g_strComputerName;
  std::string g_strCoverSheetPath;      // the cover-sheet folder, once the panel has loaded
  std::string g_strCoverSheetName;      // the chosen cover sheet; "" when none
  std::string g_strPreviewCoverSheetName = "PreviewCoverSheet.tif";
  std::string g_strCoverSheetWorkName = "CStmp.cvr";
  std::string g_strCoverSheetTiffName = "vessiktmp.tif";
  std::string g_strSortField = "name";

  // ---- Devices -----------------------------------------------------------
  DeviceInfo g_DeviceInfo;
  DeviceCapability g_DeviceCapability;

  // ---- Edit boxes and dialogs --------------------------------------------
  std::string g_strSavedText;           // the last accepted text of a number box
  bool g_bSendCancel = false;           // the send dialogs: True abandons the send
  SendOption g_SendOption;
  bool g_bDialogCancel = false;         // the add question and the edit dialog
  bool g_bAddMultiple = false;
  bool g_bAddAll = false;
  std::string g_strAddMessageText;
  // The card of an address-book entry.
  float g_sngPersonalLeft = 0;
  float g_sngPersonalTop = 0;
  int32_t g_lPersonalId = 0;
  // The destination being edited.
  std::string g_strEditNumber;
  std::string g_strEditName;
  std::string g_strEditCompany;
  int16_t g_nEditPrefixKind = 0;
  int16_t g_nEditIndex = 0;

  // ---- Document intake -----------------------------------------------------
  bool g_bPrintTo = true;               // no print-message window, default printer untouched
  std::string g_strSavedPrinterName;    // the default printer to give back
  bool g_bPrinterSwitched = false;      // the PDF route made the fax printer the default

  // ---- The send ------------------------------------------------------------
  bool g_bTransmittingFile = false;     // a valid fax document is there
  int32_t g_lTotalPages = 0;            // pages of the fax document as last read
  int16_t g_nTransmittingPaperSize = 0; // paper index of this send (0 A4 ... 3 wider)
  int16_t g_nDestinationPaperSize = 0;  // paper index of the destination in hand
  CoverSheetFont g_SubjectFont;
  CoverSheetFont g_CommentFont;

  // ---- Cover-sheet choice and the address views -------------------------------
  bool g_bCoverSheetSelecting = false;  // a choice is carried between the windows' combos
  bool g_bCoverSheetChanged = false;    // the preview's cover sheet is out of date
  bool g_bCoverSheetUsable = true;      // the chosen cover sheet rendered when last tried
  bool g_bCoverSheetListReload = false; // the F7 reload of the cover-sheet list runs
  int16_t g_SelectedFolderId = 101;     // the foldaid the address list shows

  // ---- Other windows -------------------------------------------------------
  WindowView g_WindowView;

  // Preview and cover sheet
  int32_t g_TiffFileSize = 0;           // the fax document's length when last seen by the preview
  int32_t g_lCurrentPage = 0;           // the page of the preview's page view; 0 before the first
  int16_t g_iSelectedThumbnail = 0;     // the page slot (1-3) whose menu was opened
  bool g_bPreviewTimerLoad = false;     // the preview is being loaded only for its wait timer
  bool g_bDocumentPresent = false;      // a fax document is present
  bool g_bCoverFailureShown = false;    // the rendering failure was told; again after a success
  std::string g_strLastFontName;       // the font last chosen for the cover sheet; "" after a choice
  coversheet::CoverSheetPersonRecord g_SenderData = coversheet::make_person_record({});
  coversheet::CoverSheetPersonRecord g_RecipientData = coversheet::make_person_record({});

  // ---- Options dialog ------------------------------------------------------
  // True while the options dialog fills its controls (from its load to its
  // first activation, and from a choice carried in from another window to
  // the next activation): its change handlers then enable no Apply.
  bool g_bOptionLoading = false;
  // The folder the folder dialog edits: -1 a new one, else its id; and its
  // name as it stands ("" for a new one).
  int16_t g_FolderEditId = -1;
  std::string g_FolderEditName;
};

// The one state object of the run.
ProgramState& program_state();
// Every global back to its value at start (for tests that run several
// programs' worth of work in one process).
void reset_program_state();

}  // namespace zep::tollan
