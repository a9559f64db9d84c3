// The image library's cover-sheet rendering: a sheet file drawn one to one
// with the recipient's and the sender's data, the comment and the subject,
// written as a one-page G4 TIFF at 200 x 200 dpi (zep/cover_sheet_painter.h
// draws it; the send program and the editor's preview both come here).
//
// Steps: read the sheet (none without a page size); refuse, before anything
// is written, a comment or subject that its frame cannot show whole; decode
// the pictures the sheet names (the background and the image frames, found
// below the settings folder when stored relative), each file once and kept at
// no more than the size it is drawn at, within the sheet's bound on decoded
// pixels; draw; write the TIFF under a temporary name and rename it into
// place.
//
// Who calls it: the ImgKqtToTiff and ImgCmmtChk exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/cover_sheet_file.h"
#include "zep/cover_sheet_person.h"

namespace zep::pixmont {

struct CoverTexts {
  coversheet::CoverSheetPersonRecord recipient;
  coversheet::CoverSheetPersonRecord sender;
  std::string comment;
  std::string subject;
};

// PIXMONT_OK, PIXMONT_COVER_CUT, PIXMONT_COVER_NO_SHEET or
// PIXMONT_COVER_NOT_WRITTEN.
int32_t render_cover_sheet(const char* sheet_path, const char* tiff_path, const CoverTexts& texts,
                           coversheet::CivilDate today);

// Whether `text` fits the subject frames (item "SUBJECT") or the comment
// frames (any other item) of the sheet, as the rendering lays it out:
// PIXMONT_OK, PIXMONT_COVER_CUT, or PIXMONT_COVER_NO_SHEET.
int32_t check_cover_text(const char* sheet_path, const std::string& text, std::string_view item);

// The text a frame of the sheet shows with these texts on `today`.
std::string cover_frame_text(const coversheet::TextFrame& frame, const CoverTexts& texts,
                             coversheet::CivilDate today);

}  // namespace zep::pixmont
