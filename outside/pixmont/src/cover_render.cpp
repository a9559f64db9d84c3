// The image library's cover-sheet rendering (cover_render.h).
#include "cover_render.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <map>
#include <optional>

#include "zep/cover_sheet_painter.h"
#include "zep/faxtiff/page_reader.h"
#include "zep/faxtiff/page_writer.h"
#include "zep/pixmont.h"
#include "zep/settings_chain.h"

namespace zep::pixmont {

namespace cs = coversheet;

namespace {

constexpr int kFaxDpi = 200;
// A picture larger than this is not decoded (its decoder would allocate that
// much); the frame stays empty.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 26;

std::filesystem::path settings_folder() {
  char buffer[settings::kPathBufferSize] = {};
  ::GetCfgSubkeyValue(settings::kFaxSubkey, settings::kSettingPath, buffer);
  return std::filesystem::path(std::string(buffer, ::strnlen(buffer, sizeof buffer)));
}

// The picture of a file as the painter draws it: every depth Leptonica reads,
// through 32-bit RGB, opaque.
std::optional<cs::CoverPicture> decode_picture(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
  if (pixReadHeader(path.c_str(), &format, &width, &height, &bps, &spp, &colormap) != 0) return std::nullopt;
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels)
    return std::nullopt;
  faxtiff::PixHandle pix(pixRead(path.c_str()));
  if (!pix) return std::nullopt;
  faxtiff::PixHandle rgb(pixConvertTo32(pix.get()));
  if (!rgb) return std::nullopt;
  cs::CoverPicture picture;
  picture.width = static_cast<int32_t>(pixGetWidth(rgb.get()));
  picture.height = static_cast<int32_t>(pixGetHeight(rgb.get()));
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      pixGetRGBPixel(rgb.get(), x, y, &r, &g, &b);
      picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                     static_cast<std::size_t>(x)] = 0xFF000000u | (static_cast<uint32_t>(r) << 16) |
                                                    (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
    }
  return picture;
}

// A text that a frame of `kind` cannot show whole (every line drawn).
bool cut_in(const cs::CoverSheet& sheet, cs::FrameKind kind, const std::string& text) {
  if (text.empty()) return false;
  for (const cs::SheetObject& object : sheet.objects) {
    const auto* frame = std::get_if<cs::TextFrame>(&object);
    if (frame != nullptr && frame->kind == kind && !cs::FrameText(text, frame->font, frame->width).fits(frame->height))
      return true;
  }
  return false;
}

// A comment or subject that its frame cannot show whole.
bool cut(const cs::CoverSheet& sheet, const CoverTexts& texts) {
  return cut_in(sheet, cs::FrameKind::Comment, texts.comment) || cut_in(sheet, cs::FrameKind::Subject, texts.subject);
}

}  // namespace

std::string cover_frame_text(const cs::TextFrame& frame, const CoverTexts& texts, cs::CivilDate today) {
  switch (frame.kind) {
    case cs::FrameKind::Recipient:
      return cs::person_field(texts.recipient, cs::recipient_field_datum(frame.field));
    case cs::FrameKind::Sender: return cs::person_field(texts.sender, cs::sender_field_datum(frame.field));
    case cs::FrameKind::Date: return cs::MakeDateText(frame.date_parts, frame.date_number, today);
    case cs::FrameKind::FreeText: return cs::joined_text_lines(frame.lines);
    case cs::FrameKind::Comment: return texts.comment;
    case cs::FrameKind::Subject: return texts.subject;
  }
  return {};
}

int32_t render_cover_sheet(const char* sheet_path, const char* tiff_path, const CoverTexts& texts,
                           cs::CivilDate today) {
  const std::optional<cs::CoverSheet> sheet = cs::read_cover_sheet(sheet_path);
  if (!sheet) return PIXMONT_COVER_NO_SHEET;
  if (cut(*sheet, texts)) return PIXMONT_COVER_CUT;

  const std::filesystem::path settings = settings_folder();
  std::map<std::string, std::optional<cs::CoverPicture>, std::less<>> pictures;
  cs::SheetPaint paint;
  paint.text_of = [&](const cs::TextFrame& frame) { return cover_frame_text(frame, texts, today); };
  paint.picture_of = [&](std::string_view stored) -> const cs::CoverPicture* {
    auto found = pictures.find(stored);
    if (found == pictures.end()) {
      std::optional<cs::CoverPicture> picture;
      if (const auto path = cs::resolve_picture_path(stored, settings)) picture = decode_picture(*path);
      found = pictures.emplace(std::string(stored), std::move(picture)).first;
    }
    return found->second ? &*found->second : nullptr;
  };
  const std::optional<cs::BilevelPage> drawn =
      cs::render_bilevel_sheet(*sheet, cs::sheet_page_width(*sheet), cs::sheet_page_height(*sheet), paint);
  if (!drawn) return PIXMONT_COVER_NOT_WRITTEN;

  faxtiff::Page page;
  page.width = drawn->width;
  page.height = drawn->height;
  page.bits = 1;
  page.x_pels_per_metre = faxtiff::pels_per_metre_of_dpi(kFaxDpi);
  page.y_pels_per_metre = page.x_pels_per_metre;
  page.rows = drawn->rows;
  const std::unique_ptr<faxtiff::TiffPageFile> file = faxtiff::open_tiff_file(tiff_path, faxtiff::TiffOptions{});
  if (!file || !file->write(page) || !file->finish()) return PIXMONT_COVER_NOT_WRITTEN;
  return PIXMONT_OK;
}

int32_t check_cover_text(const char* sheet_path, const std::string& text, std::string_view item) {
  const std::optional<cs::CoverSheet> sheet = cs::read_cover_sheet(sheet_path);
  if (!sheet) return PIXMONT_COVER_NO_SHEET;
  const cs::FrameKind kind = item == "SUBJECT" ? cs::FrameKind::Subject : cs::FrameKind::Comment;
  return cut_in(*sheet, kind, text) ? PIXMONT_COVER_CUT : PIXMONT_OK;
}

}  // namespace zep::pixmont
