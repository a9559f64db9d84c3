// The send image: one fax job turned into the single multi-page TIFF that
// the device's driver transmits. The cover page rendered from the job's
// template comes first (device jobs only), then the document's pages, each
// scaled to the paper width and resolution the destination takes and saved
// at a depth it accepts; pages that earlier attempts of the job sent are
// left out. Pages are converted by the imaging host and written by the
// bound page writer Teskel.
//
// Called by the send selection on the scheduler thread, with no database
// lock held. The file is "<device folder>/send<entry id, 10 digits>.tif"
// (device 0 for a mail destination); a later attempt writes it again.
//
// The page count is what the writer took: a page the writer refused, or a
// file it could not finish, does not count. Without an imaging host or a
// writer, or when the file cannot be opened, no page is written and the
// job cannot be handed over. A page without a resolution counts as 200 dpi.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zep/quorrel_date_text.h"
#include "zep/quorrel_records.h"

namespace zep::quorrel {

// The colour depths a destination accepts, as the writer takes them.
struct SendCaps {
  int32_t mono = 0;
  int32_t gray = 0;
  int32_t color = 0;
};

// From a device's pcsend_mono, pcsend_gray and pcsend_color.
SendCaps device_send_caps(int32_t pcsend_mono, int32_t pcsend_gray, int32_t pcsend_color);
// The "Mail Attach" settings, for a mail destination.
SendCaps mail_send_caps();

struct SendImageJob {
  int32_t entry_id = 0;
  int32_t device_id = 0;        // 0: a mail destination
  int32_t cap_paperwidth = 0;   // the device's pcsend_paperwidth; 0 for mail
  std::string document_path;    // empty: no document
  int32_t image_pages = 0;
  int32_t pages_sent = 0;       // the entry's pages
  std::optional<QUORREL_COVERENTRY> cover;  // the template, when the job has a cover
  QUORREL_COVERVALUES cover_values{};
  std::string preview_path;     // the cover's preview file, when it has one
  int32_t send_res = 0;
  int32_t send_paperwidth = 0;
  SendCaps caps;
};

struct SendImage {
  std::string path;
  int32_t pages = 0;        // pages written, cover included
  int32_t image_pages = 0;  // lowered when the document holds fewer pages
};

// The send image's file name for a device and an entry.
std::string send_image_path(int32_t device_id, int32_t entry_id);

// Target resolution in dots per metre for send_res, from the page's dots
// per inch where the code asks for it.
struct TargetResolution {
  int32_t h = 0;
  int32_t v = 0;
};
TargetResolution send_resolution(int32_t send_res, double x_dpi, double y_dpi);

// The paper width a page goes out on: the entry's, else from the page's
// width, then fitted to the device's paper widths.
int32_t send_paper_width(int32_t send_paperwidth, double width, double x_dpi, int32_t cap_paperwidth);

SendImage build_send_image(SendImageJob& job);

}  // namespace zep::quorrel
