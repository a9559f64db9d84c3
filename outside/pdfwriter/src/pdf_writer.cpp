// The raw PDF writer (see pdf_writer.h). Output goes through one buffer; the
// offset of each object is the count of bytes before it, which the
// cross-reference table needs exactly.
#include "zep/pdf_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <utility>

namespace zep::pdf {
namespace {

constexpr int32_t kCatalogObject = 1;
constexpr int32_t kPagesObject = 2;
constexpr std::size_t kBufferBytes = 64 * 1024;

// The process's file-creation mask, read without changing it (umask() would
// set it, racing with other threads); 022 when it cannot be read.
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// A number as PDF writes it: no exponent, at most four decimals.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string out(text);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

double points_for(int64_t pixels, double dots_per_inch) { return static_cast<double>(pixels) * 72.0 / dots_per_inch; }

Writer::Writer(std::filesystem::path final_path) : final_(std::move(final_path)), offsets_(kPagesObject + 1, 0) {
  std::string pattern = (final_.parent_path() / ("." + final_.filename().string() + ".XXXXXX")).string();
  fd_ = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd_) return;
  temp_ = pattern;
  // mkstemp makes the file 0600; the PDF gets the mode a plain create would give it.
  ::fchmod(fd_.get(), 0666 & ~creation_mask());
  // The header, and a comment of high bytes that marks the file as binary.
  write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

Writer::~Writer() {
  fd_.reset();
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

int32_t Writer::new_object() {
  offsets_.push_back(0);
  return static_cast<int32_t>(offsets_.size() - 1);
}

void Writer::begin_object(int32_t number) {
  offsets_[static_cast<std::size_t>(number)] = offset_;
  write(std::to_string(number) + " 0 obj\n");
}

void Writer::write(std::string_view bytes) {
  if (failed_) return;
  offset_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    flush();
    if (bytes.size() > kBufferBytes) {
      // A large stream goes straight to the file.
      while (!failed_ && !bytes.empty()) {
        ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) failed_ = true;
        else bytes.remove_prefix(static_cast<std::size_t>(written));
      }
      return;
    }
  }
  buffer_.append(bytes);
}

void Writer::flush() {
  std::string_view pending(buffer_);
  while (!failed_ && !pending.empty()) {
    ssize_t written = ::write(fd_.get(), pending.data(), pending.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) failed_ = true;
    else pending.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

bool Writer::add_image_page(const Image& image, double width_points, double height_points) {
  if (!ok() || image.width <= 0 || image.height <= 0 || image.data.empty()) return false;
  const int32_t image_object = new_object();
  const int32_t content_object = new_object();
  const int32_t page_object = new_object();

  begin_object(image_object);
  std::string dictionary = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                           " /Height " + std::to_string(image.height) + " /ColorSpace " + image.color_space +
                           " /BitsPerComponent " + std::to_string(image.bits_per_component);
  if (!image.filter.empty()) dictionary += " /Filter " + image.filter;
  if (!image.decode_parms.empty()) dictionary += " /DecodeParms " + image.decode_parms;
  if (!image.decode.empty()) dictionary += " /Decode " + image.decode;
  dictionary += " /Length " + std::to_string(image.data.size()) + " >>\nstream\n";
  write(dictionary);
  write(image.data);
  write("\nendstream\nendobj\n");

  // The image space is the unit square: scaling it by the page size fills the page.
  const std::string content = "q " + number(width_points) + " 0 0 " + number(height_points) + " 0 0 cm /Im0 Do Q\n";
  begin_object(content_object);
  write("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");

  begin_object(page_object);
  write("<< /Type /Page /Parent " + std::to_string(kPagesObject) + " 0 R /MediaBox [0 0 " + number(width_points) +
        " " + number(height_points) + "] /Resources << /XObject << /Im0 " + std::to_string(image_object) +
        " 0 R >> >> /Contents " + std::to_string(content_object) + " 0 R >>\nendobj\n");
  if (failed_) return false;
  page_objects_.push_back(page_object);
  return true;
}

bool Writer::commit() {
  if (!ok() || page_objects_.empty()) return false;
  begin_object(kPagesObject);
  std::string kids;
  for (int32_t page : page_objects_) kids += std::to_string(page) + " 0 R ";
  write("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_objects_.size()) + " >>\nendobj\n");
  begin_object(kCatalogObject);
  write("<< /Type /Catalog /Pages " + std::to_string(kPagesObject) + " 0 R >>\nendobj\n");

  const uint64_t xref = offset_;
  write("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f\r\n");
  for (std::size_t object = 1; object < offsets_.size(); ++object) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offsets_[object]));
    write(entry);
  }
  write("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(kCatalogObject) +
        " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  flush();
  if (failed_ || ::fsync(fd_.get()) != 0 || fd_.close() != 0) return false;
  committed_ = ::rename(temp_.c_str(), final_.c_str()) == 0;
  return committed_;
}

}  // namespace zep::pdf
