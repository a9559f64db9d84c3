// The send command's checks of what is to be sent: the fax document and the
// rendered cover sheet, the chosen cover sheet's work copy with the subject
// and comment fonts, and the work files of the cover-sheet folder. The
// re-validation of the send list's address-book destinations is the panel's
// CheckSendListEntries (send_checks.cpp).
//
// Callers: the send command; WriteCoverSheetFont also the cover-sheet code of
// the panel and the preview. UI thread.
#pragma once

#include <string>

namespace zep::tollan {

// CheckTransmittingFile's answers.
inline constexpr int kStopSend = 0;
inline constexpr int kDocumentThere = 1;   // a valid fax document (a cover sheet or not)
inline constexpr int kCoverSheetOnly = 2;

// What goes out: kStopSend (a message has been shown, or the user declined
// to send the cover sheet alone), kDocumentThere or kCoverSheetOnly. Sets
// g_bTransmittingFile.
int CheckTransmittingFile();
// The chosen cover sheet copied to "CStmp.cvr" with the subject's and the
// comment's fonts written into the copy; false after "Message16" when the
// chosen file is missing.
bool WriteCoverSheetFont();
// "CrossToResolution.tif", "CrossResize.tif", "vessiktmp.tif".
void DeleteCoverSheetWorkFiles();
// "ToResolution.tif", "Resize.tif".
void DeleteDocumentWorkFiles();
// The chosen cover sheet's file in the cover-sheet folder, by its exact name
// as its row holds it ("" when no sheet is chosen).
std::string chosen_cover_sheet_path();

}  // namespace zep::tollan
