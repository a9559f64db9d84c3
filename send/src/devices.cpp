// The device registry as the send program reads it (see devices.h).
#include "zep/tollan/devices.h"

#include <charconv>
#include <optional>

#include "zep/addressbook/devices.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// The bits pair with kPaperLabels by position, and the same position indexes DeviceCapability's
// Paper flags. The loops take the count 3 as a literal, so a new size needs a change there too.
constexpr int kPaperBits[] = {8, 16, 32};
constexpr const char* kPaperLabels[] = {"Size0", "Size1", "Size2"};
// The values are not consecutive powers of two, so code must go by position: bit 64 is at index 3,
// which is also its slot in DeviceCapability's Resolution.
constexpr int kResolutionBits[] = {1, 2, 4, 64, 2048, 4096};
// The label's digit is not its index, as the names skip 2: index 3 is "Kaizoudo4".
constexpr const char* kResolutionLabels[] = {"Kaizoudo0", "Kaizoudo1", "Kaizoudo3",
                                             "Kaizoudo4", "Kaizoudo5", "Kaizoudo6"};

// The whole text as a number, as a numeric test reads it; nullopt otherwise.
std::optional<int32_t> whole_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // from_chars does not accept a leading plus sign, so it is stepped over here.
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // Trailing characters and overflow both refuse the text: "12" gives 12, while "12a" and
  // "99999999999" give nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int32_t device_int(const std::string& section, const char* key, int32_t def) {
  // The registry path is worked out anew on each read, so a changed data folder takes effect at
  // once.
  return form::GetIniInt(section, key, GetDevIniPath(), def);
}

// The mask's bits that the send program knows.
int known_bits(int mask, const int* bits, int count) {
  int known = 0;
  // Bits outside the table drop out: mask 9 against the paper bits 8, 16 and 32 leaves 8.
  for (int i = 0; i < count; ++i) known |= mask & bits[i];
  return known;
}

std::string join_labels(int mask, const int* bits, const char* const* labels, int count,
                        int line_break_before) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if ((mask & bits[i]) == 0) continue;
    // The line break replaces the plain separator only in front of the label at that index, and
    // only if that bit is set and a label came before it. With a break at 3, mask 65 puts the
    // second label on a new line, while mask 2049 stays on one line. An index of -1 never breaks.
    if (!text.empty()) text += i == line_break_before ? ", \r\n" : ", ";
    text += GetLanguageText(labels[i]);
  }
  return text;
}

}  // namespace

std::string GetFaxDataPath() { return form::GetFaxDataPath(); }

std::string GetFaxDataFolder() {
  const std::string folder = GetFaxDataPath();
  if (!paths::is_network_path(folder)) return folder;
  const auto mapped = paths::map_network_path(folder);
  // A network folder that cannot be mapped gives an empty string, which callers must treat as no
  // folder.
  return mapped ? mapped->string() : "";
}

std::string GetDevIniPath() {
  const std::string folder = GetFaxDataFolder();
  // Without this return, the join would go on with an empty folder and could name a file unrelated
  // to the data folder.
  if (folder.empty()) return "";
  return paths::resolve_case_insensitive(paths::join(folder, addressbook::kDeviceRegistryFile))
      .string();
}

std::string device_section(int number) { return addressbook::device_section_name(number); }

int16_t GetDeviceType(const std::string& section) {
  return static_cast<int16_t>(device_int(section, "Type", kTypeNone));
}

std::string GetDevicePath(int16_t type, const std::string& section) {
  return addressbook::GetDevicePath(type, section);
}

std::string HostName(const std::string& section, const std::string& dev_ini) {
  return addressbook::GetRemoteSharePath(section, dev_ini);
}

// Fills the shared g_DeviceInfo from one registry section. The section is also an output: when it
// comes in as kNoDevice, the chosen device's section is written back to the caller.
void GetDeviceInfo(std::string& section) {
  DeviceInfo& info = program_state().g_DeviceInfo;
  const std::string dev_ini = GetDevIniPath();
  if (section == kNoDevice) {
    const int32_t registered = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
    std::string chosen;
    // Sections are numbered from 1. The first device in use whose Priority is 1 wins, and the
    // search stops there.
    for (int i = 1; i <= registered && chosen.empty(); ++i) {
      const std::string candidate = device_section(i);
      if (device_int(candidate, "Type", 0) == kTypeFree) continue;
      if (device_int(candidate, "Priority", 0) == 1) chosen = candidate;
    }
    // With no such device the record is reset, so nothing of an earlier device remains, and the
    // caller's section stays kNoDevice.
    if (chosen.empty()) {
      info = DeviceInfo{};
      info.Status = -1;
      return;
    }
    section = chosen;
  }
  const std::string status_text = GetIniValue(section, "Status", dev_ini);
  // A missing Status is stored as 2 with no text, which keeps it apart from text that is not a
  // number, stored as 0 below.
  if (status_text.empty()) {
    info.Status = 2;
    info.StatusText.clear();
  } else {
    info.Status = static_cast<int16_t>(whole_number(status_text).value_or(0));
    // Status -1 uses the bare key, while other values append the registry's own text: "3" looks up
    // "DeviceStatus3".
    info.StatusText = GetLanguageText(info.Status == -1 ? "DeviceStatus"
                                                        : "DeviceStatus" + status_text);
  }
  const int16_t type = GetDeviceType(section);
  // For the two server types the port is the remote share path with a closing backslash; other
  // types use their Port entry unchanged.
  info.Port = type == kTypeServerDirect || type == kTypeServerNetwork
                  ? HostName(section, dev_ini) + "\\"
                  : GetIniValue(section, "Port", dev_ini);
  info.PaperSize =
      static_cast<int16_t>(whole_number(GetIniValue(section, "PaperSize", dev_ini)).value_or(0));
  // A PaperSize of 24 holds 8 and 16, so the first two labels are joined; -1 keeps them on one
  // line.
  info.PaperSizeText = join_labels(info.PaperSize, kPaperBits, kPaperLabels, 3, -1);
  info.Resolution =
      static_cast<int16_t>(whole_number(GetIniValue(section, "Resolution", dev_ini)).value_or(0));
  // The break falls before the fourth label, the one for bit 64.
  info.ResolutionText = join_labels(info.Resolution, kResolutionBits, kResolutionLabels, 6, 3);
  // A registered device that reports nothing says so, where a section that
  // names no device shows nothing.
  if (!dev_ini.empty() && !profile::key_names(dev_ini, section).empty()) {
    if (info.PaperSizeText.empty()) info.PaperSizeText = GetLanguageText("DeviceLacks0");
    if (info.ResolutionText.empty()) info.ResolutionText = GetLanguageText("DeviceLacks1");
  }
}

// Gathers what the registered devices can do between them: a flag is set as soon as one device in
// use has the bit. The result is true only when a known resolution was found; paper sizes alone do
// not make it true.
bool GetDeviceCapability() {
  DeviceCapability& caps = program_state().g_DeviceCapability;
  caps = DeviceCapability{};
  const std::string dev_ini = GetDevIniPath();
  if (form::GetIniInt("Configuration", "Device", dev_ini, 0) == 0) {
    // With no device configured, every resolution flag is set, the paper flags stay reset, and the
    // result is still false.
    for (int16_t& flag : caps.Resolution) flag = 1;
    return false;
  }
  bool resolution_found = false;
  const int32_t registered = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  for (int i = 1; i <= registered; ++i) {
    const std::string section = device_section(i);
    if (device_int(section, "Type", 0) == kTypeFree) continue;
    const int32_t paper = device_int(section, "PaperSize", 0);
    // A negative value has its high bits set and would switch on sizes the device never listed, so
    // only positive masks count.
    if (paper > 0)
      for (int b = 0; b < 3; ++b)
        if ((paper & kPaperBits[b]) != 0) caps.Paper[b] = 1;
    const int32_t resolution = device_int(section, "Resolution", 0);
    if (resolution > 0)
      for (int b = 0; b < 6; ++b)
        if ((resolution & kResolutionBits[b]) != 0) {
          caps.Resolution[b] = 1;
          resolution_found = true;
        }
  }
  return resolution_found;
}

int32_t GetDeviceCount() {
  const std::string dev_ini = GetDevIniPath();
  if (dev_ini.empty() || !FileExists(dev_ini)) return 0;
  const std::string text = GetIniValue("Configuration", "Device", dev_ini);
  // An empty entry and one that is not wholly a number both count as no devices.
  return whole_number(text.empty() ? "0" : text).value_or(0);
}

namespace {

// What a device reports nothing of, as the texts that say so.
std::vector<std::string> missing_capabilities(const std::string& section) {
  std::vector<std::string> lacks;
  // Only bits in the table count, so a PaperSize of 1 is reported as lacking just like 0.
  if (known_bits(device_int(section, "PaperSize", 0), kPaperBits, 3) == 0)
    lacks.push_back(GetLanguageText("DeviceLacks0"));
  if (known_bits(device_int(section, "Resolution", 0), kResolutionBits, 6) == 0)
    lacks.push_back(GetLanguageText("DeviceLacks1"));
  return lacks;
}

}  // namespace

// True only when the device has both a known paper size and a known resolution.
bool DeviceReportsCapability(const std::string& section) { return missing_capabilities(section).empty(); }

std::vector<std::string> DevicesWithoutCapability() {
  std::vector<std::string> lines;
  const std::string dev_ini = GetDevIniPath();
  if (dev_ini.empty()) return lines;
  const int32_t registered = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  for (int i = 1; i <= registered; ++i) {
    const std::string section = device_section(i);
    // Free sections are passed over, so an unused slot is not listed as a device lacking
    // something.
    if (device_int(section, "Type", 0) == kTypeFree) continue;
    const std::vector<std::string> lacks = missing_capabilities(section);
    if (lacks.empty()) continue;
    const std::string name = GetIniValue(section, "DisplayName", dev_ini);
    // The section name stands in when there is no DisplayName. The front element exists because an
    // empty list was skipped above.
    std::string line = (name.empty() ? section : name) + ": " + lacks.front();
    for (std::size_t k = 1; k < lacks.size(); ++k) line += ", " + lacks[k];
    lines.push_back(line);
  }
  return lines;
}

void TellNoDeviceCanSend() {
  std::string text = GetLanguageText("Message77");
  // Each device gets its own line under the message, and the same line goes to the trace, so the
  // log shows what the user was told.
  for (const std::string& line : DevicesWithoutCapability()) {
    form::WriteTraceLog("[TellNoDeviceCanSend] " + line);
    text += "\r\n" + line;
  }
  ShowMessage(text, "MessageCaption9", form::MessageIcon::Warning);
}

bool CreateDevFile() {
  const ProgramState& s = program_state();
  // Retry count and interval come from the program state, so they must be loaded before this call.
  return addressbook::CreateDevFile(s.g_nDeviceConnectionRetry, s.g_nDeviceConnectionInterval);
}

}  // namespace zep::tollan
