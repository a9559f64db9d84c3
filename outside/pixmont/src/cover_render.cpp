// The image library's cover-sheet rendering (cover_render.h).
#include "cover_render.h"

#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "zep/cover_sheet_painter.h"
#include "zep/faxtiff/page_reader.h"
#include "zep/faxtiff/page_writer.h"
#include "zep/pixmont.h"
#include "zep/settings_chain.h"

namespace zep::pixmont {

namespace cs = coversheet;

namespace {

constexpr int kFaxDpi = 200;

std::filesystem::path settings_folder() {
  char buffer[settings::kPathBufferSize] = {};
  ::GetCfgSubkeyValue(settings::kFaxSubkey, settings::kSettingPath, buffer);
  return std::filesystem::path(std::string(buffer, ::strnlen(buffer, sizeof buffer)));
}

// A pixel of any depth Leptonica decodes to (1 bit black, grey, a colour
// map, RGB), as opaque ARGB.
uint32_t argb_at(PIX* pix, l_int32 x, l_int32 y) {
  l_int32 r = 0, g = 0, b = 0;
  const l_int32 depth = pixGetDepth(pix);
  if (depth == 32) {
    pixGetRGBPixel(pix, x, y, &r, &g, &b);
  } else {
    l_uint32 value = 0;
    pixGetPixel(pix, x, y, &value);
    if (PIXCMAP* colours = pixGetColormap(pix)) {
      pixcmapGetColor(colours, static_cast<l_int32>(value), &r, &g, &b);
    } else {
      const l_int32 grey = depth == 1    ? (value != 0 ? 0 : 255)
                           : depth == 16 ? static_cast<l_int32>(value >> 8)
                                         : static_cast<l_int32>(value * 255 / ((1u << depth) - 1));
      r = g = b = grey;
    }
  }
  return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

// The pictures of one rendering: each file decoded once, whichever way its
// frames spell its name, and a copy of it for each size it is drawn at (a box
// smaller than the picture takes a copy of the box's size, each pixel the
// picture's pixel under its centre, as the painter samples), all within the
// sheet's bound on decoded pixels.
class SheetPictures {
 public:
  explicit SheetPictures(std::filesystem::path settings) : settings_(std::move(settings)) {}

  const cs::CoverPicture* picture(std::string_view stored, int32_t width, int32_t height) {
    const std::optional<std::filesystem::path> path = cs::resolve_picture_path(stored, settings_);
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const FileKey file{st.st_dev, st.st_ino};
    auto decoded = files_.find(file);
    if (decoded == files_.end()) decoded = files_.emplace(file, decode(*path)).first;
    PIX* pix = decoded->second.get();
    if (pix == nullptr) return nullptr;
    const int32_t own_width = pixGetWidth(pix), own_height = pixGetHeight(pix);
    const int32_t drawn_width = width > 0 ? std::min(width, own_width) : own_width;
    const int32_t drawn_height = height > 0 ? std::min(height, own_height) : own_height;
    const CopyKey copy{file, drawn_width, drawn_height};
    auto drawn = copies_.find(copy);
    if (drawn == copies_.end()) drawn = copies_.emplace(copy, sampled(pix, drawn_width, drawn_height)).first;
    return drawn->second ? &*drawn->second : nullptr;
  }

 private:
  using FileKey = std::pair<dev_t, ino_t>;
  using CopyKey = std::tuple<FileKey, int32_t, int32_t>;

  // Takes `pixels` from what the sheet may still decode; false when past it.
  bool spend(uint64_t pixels) {
    if (pixels > left_) return false;
    left_ -= pixels;
    return true;
  }

  // The file's picture at its own size and depth; null when it does not
  // decode or passes the bound (read from its header before any decoding).
  // TIFF pictures go through the fax page reader and its bounds.
  faxtiff::PixHandle decode(const std::filesystem::path& path) {
    if (faxtiff::TiffHandle tiff = faxtiff::open_tiff(path.c_str())) {
      uint32_t width = 0, height = 0;
      TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
      faxtiff::LoadedPage page;
      if (!spend(uint64_t{width} * height) || !faxtiff::read_page(tiff.get(), 1, page)) return nullptr;
      return std::move(page.pix);
    }
    l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
    if (pixReadHeader(path.c_str(), &format, &width, &height, &bps, &spp, &colormap) != 0 || width <= 0 ||
        height <= 0 || !spend(static_cast<uint64_t>(width) * static_cast<uint64_t>(height)))
      return nullptr;
    return faxtiff::PixHandle(pixRead(path.c_str()));
  }

  std::optional<cs::CoverPicture> sampled(PIX* pix, int32_t width, int32_t height) {
    if (!spend(static_cast<uint64_t>(width) * static_cast<uint64_t>(height))) return std::nullopt;
    const int64_t own_width = pixGetWidth(pix), own_height = pixGetHeight(pix);
    cs::CoverPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
      const auto from_y = static_cast<l_int32>((2 * int64_t{y} + 1) * own_height / (2 * int64_t{height}));
      for (int32_t x = 0; x < width; ++x) {
        const auto from_x = static_cast<l_int32>((2 * int64_t{x} + 1) * own_width / (2 * int64_t{width}));
        picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            argb_at(pix, from_x, from_y);
      }
    }
    return picture;
  }

  std::filesystem::path settings_;
  uint64_t left_ = cs::kMaxSheetPicturePixels;
  std::map<FileKey, faxtiff::PixHandle> files_;
  std::map<CopyKey, std::optional<cs::CoverPicture>> copies_;
};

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

  SheetPictures pictures(settings_folder());
  cs::SheetPaint paint;
  paint.text_of = [&](const cs::TextFrame& frame) { return cover_frame_text(frame, texts, today); };
  paint.picture_of = [&](std::string_view stored, int32_t width, int32_t height) {
    return pictures.picture(stored, width, height);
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
