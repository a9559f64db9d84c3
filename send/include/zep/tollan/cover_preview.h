// The cover-sheet, preview and window-state services that the send panel
// and the send pipeline call: window enabling, the status bar and page
// count, the cover-sheet list, items and fonts, the rendering of a cover
// sheet into a TIFF, the clean-up after a send, the hand-over of a printed
// document and the preview window.
//
// The cover sheet is rendered by the image library Pixmont from the work
// copy CStmp.cvr of the chosen sheet, with the sender (the datBrennow row
// 0) and the recipient as 580-byte person records. A renderer failure drops
// the cover sheet (g_CoverSheetSetting 2) until one is chosen again and is
// told once ("Message55"), again only after a success; a subject or comment
// that its item cannot show is refused ("Message87", "Message72").
//
// Callers: the send panel, the send command, the preview, the options
// dialog; UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/tollan/destination.h"

class QComboBox;
class QLabel;
class QWidget;

namespace zep::tollan {

class SendPanel;

// ---- Windows and status ------------------------------------------------------
// Enables (not 0) the send panel, and the preview and options windows when
// shown, with the normal pointer; 0 disables them with the hourglass.
void SetWindowEnable(int16_t enable);
// The status bar of the send panel (the page count of the fax document).
void SetStatusBar();
// g_lTotalPages from the fax document (0 without one).
void GetTotalPages();

// ---- Cover sheets --------------------------------------------------------
// The panel's cover-sheet list: "CrossSelect2" (none) and the registered
// sheets; the entry of `name` selected.
void SetCoverSheetList(QComboBox* combo, QLabel* kind, const std::string& name, int mode);
// The sheet file has a subject (0) or comment (1) item: its [SUBJECT] or
// [COMMENT] "TOP0" is neither empty nor "LOSS". False when no cover sheet
// is sent (g_CoverSheetSetting 2).
bool CheckCoverSheetItem(int item, const std::string& file_name);
// The subject's or comment's font of the sheet file into g_SubjectFont or
// g_CommentFont.
void ReadCoverSheetFont(int item, const std::string& file_name);
// Brings the options dialog's cover-sheet tab to the current choice.
void ShowCoverSheetChoice();
// Opens or closes the send panel's subject and comment boxes by the sheet's
// items; `form` is the window whose Combo1 made the choice (its entry 0,
// none, closes both and the font menu entry).
void SetFontData(QWidget* form, const std::string& file_name);
// The sender record from the datBrennow row 0 ("Message54" when the address
// database cannot be read); the recipient record of the preview's samples.
void GetSenderData();
void SetPreviewSampleData();
// Renders the cover sheet for the destination at 1-based `position` of
// `list` (0: the preview, with the samples, the direct input or the last
// row) into `target`. False when the subject or comment does not fit (a
// message has been shown); a renderer that fails sets g_CoverSheetSetting to
// 2 and answers true, as does a call with no sheet chosen (nothing made).
bool MakeCoverSheetTiff(const std::vector<Destination>& list, int32_t position,
                        const std::string& target, int mode);

// ---- Clean-up, hand-over, preview ----------------------------------------
// After a send: the cover-sheet work files (unless mode is 1), the fax
// document, PreviewCoverSheet.tif and the thumbnails; "Message78" and false
// when one stays.
bool DeleteFaxTempFiles(int16_t mode);
// True once a document printed to the fax printer has arrived (the
// fax-document lock could be taken at once), or when there is none; false
// while it is written. An arrived document opens the preview on its
// thumbnails (AutoPreview) or arms the preview's wait timer.
bool PreviewOpenFromOtherApp();
// Opens, re-shows or restores the preview window.
void ShowPreviewWindow();
// Starts or stops the preview's refresh timer.
void SwitchPreviewTimer(bool on);

// ---- Dialogs of the Tools menu ------------------------------------------------
// The options dialog, modeless beside the panel.
void ShowOptionPanel();
// The cover-sheet font dialog, modal.
void ShowCoverSheetFontDialog();

}  // namespace zep::tollan
