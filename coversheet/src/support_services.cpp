// The editor's support services (see support_services.h).
#include "zep/vessik/support_services.h"

#include <sys/stat.h>

#include <QImageReader>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "zep/form/dialogs.h"
#include "zep/form/settings_paths.h"
#include "zep/profile.h"
#include "zep/system.h"
#include "zep/text.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// The limit in kilobytes when "FreeSpace2" is absent or blank; it comes to 1000 x 1024 = 1,024,000
// bytes.
constexpr uint64_t kDefaultFreeSpaceKilobytes = 1000;

std::string trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(' ') - start + 1));
}

}  // namespace

// The result counts the characters of the trimmed text, not its bytes. A length of zero or less is
// passed on as 1, since a negative number cast to size_t would become a huge limit.
int16_t ReadProfileText(const std::string& section, const std::string& key, const std::string& def,
                        std::string& text, int length, const std::string& file) {
  const std::string value =
      profile::get_string(file, section, key, def, length > 0 ? static_cast<std::size_t>(length) : 1);
  text = trimmed(value);
  return static_cast<int16_t>(text::utf8_char_count(text));
}

// The registry value wins over the settings file, and the file over `def`: what the file gives is
// only the fallback of the registry read.
int32_t ReadWindowSetting(const char* name, bool from_settings_file, uint32_t def) {
  uint32_t fallback = def;
  if (from_settings_file)
    fallback = static_cast<uint32_t>(form::GetIniInt("CoverSheet", name, SettingFilePath(), static_cast<int32_t>(def)));
  return static_cast<int32_t>(form::GetUserRegistryDword(name, fallback));
}

void StoreWindowSetting(const char* name, int32_t value) {
  // Without the subkey the key would start at "\Vessik", outside the program's own branch, so
  // nothing is stored.
  if (g_strFaxSubkey.empty()) return;
  form::SetRegistryDword(g_strFaxSubkey + "\\Vessik", name, static_cast<uint32_t>(value), registry::Root::CurrentUser);
}

void RemoveWorkFile(const std::string& path) {
  std::error_code error;
  // The status of the link itself, not of its target, so a link to a folder is removed as a link
  // and the folder stays.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error || std::filesystem::is_directory(status)) return;
  std::filesystem::remove(path, error);
}

uint64_t FreeSpaceLimitBytes() {
  std::string value;
  ReadProfileText("Configuration", "FreeSpace2", "", value, 260, SettingFilePath());
  if (value.empty()) return kDefaultFreeSpaceKilobytes * 1024;
  // Text that is no number leaves 0 here, which makes the limit 0 and lets CheckFreeSpace pass;
  // "500" gives 512,000 bytes.
  long long kilobytes = 0;
  std::istringstream(value) >> kilobytes;
  return kilobytes > 0 ? static_cast<uint64_t>(kilobytes) * 1024 : 0;
}

bool CheckFreeSpace(const std::string& folder) {
  const std::optional<system::DiskSpace> space = system::disk_space(folder);
  // A folder whose space cannot be read counts as having enough.
  if (!space || space->available >= FreeSpaceLimitBytes()) return true;
  form::show_message(messages::LowDiskSpace());
  return false;
}

std::optional<QImage> LoadBitmapPicture(const std::string& path, QSize drawn, uint64_t max_pixels) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  QImageReader reader(QString::fromStdString(path));
  // The size is asked for before the picture is decoded, so one with too many pixels is refused
  // before its memory is taken.
  const QSize own = reader.size();
  if (!own.isValid() || own.isEmpty() ||
      static_cast<uint64_t>(own.width()) * static_cast<uint64_t>(own.height()) > max_pixels)
    return std::nullopt;
  QImage picture = reader.read();
  if (picture.isNull()) return std::nullopt;
  // Pictures only shrink, and a drawn side of 0 keeps the picture's own: 400 x 300 drawn at 200 x
  // 0 is kept at 200 x 300.
  const QSize kept(drawn.width() > 0 ? std::min(drawn.width(), picture.width()) : picture.width(),
                   drawn.height() > 0 ? std::min(drawn.height(), picture.height()) : picture.height());
  if (kept != picture.size()) picture = picture.scaled(kept, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // Once through a bitmap of 8 bits per pixel, as the page shows pictures.
  return picture.convertToFormat(QImage::Format_Indexed8).convertToFormat(QImage::Format_RGB32);
}

bool CheckSheetName(const std::string& name) {
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    // Without the cast, the bytes of non-ASCII letters would be negative where char is signed and
    // would count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (control || name.find_first_of("\";*,?|\\/:><") != std::string::npos) {
    form::show_message(messages::ForbiddenCharacter());
    return false;
  }
  const std::string lowered = text::to_ascii_lower(name);
  // Label 600 is a comma-separated list. Only the name is lowered, so an entry must be in lower
  // case to match; blanks around an entry count too.
  const std::string reserved = GetLabelName(600);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = reserved.find(',', start);
    if (lowered == reserved.substr(start, comma - start)) {
      form::show_message(messages::ReservedName());
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Asks only whether the name stays one plain entry of the sheet folder, and shows no message; the
// caller tells the user.
bool IsSheetFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace zep::vessik
