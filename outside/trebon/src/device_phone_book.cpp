// ZepGetAddressNote's work: open the device's port through the command
// service, ask for the phone book (command 8, parameter 2), read the CSV
// text that follows the reply, convert it from the device's code page
// (CP932) and write it as Trebon's own DevPhone.csv: one line per entry,
// name, two TABs, fax number, two TABs, reading, CR LF, so that
// ZepGetAddressSplit3 takes it apart. The device's CSV lines are
// "name,number[,reading]"; a line without a number is skipped.
//
// The service's settings (buffer prefix, Object Timeout) come from the
// system table that the builder fills from BravCtrl.cfg in the current
// folder, as in every device-side program; the service is started from
// `program_folder`. DevPhone.csv is replaced atomically (temporary name,
// rename), so a reader never sees half of it and a failed fetch leaves the
// older file as it was.
#include "device_phone_book.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "zep/direct_device_frames.h"
#include "zep/paths.h"
#include "zep/system_table_builder.h"
#include "zep/tamsel_client.h"

namespace zep::trebon {
namespace {

namespace dd = zep::direct_device;

constexpr const char* kPhoneBookFile = "DevPhone.csv";
constexpr std::size_t kRawChunk = 1024;
constexpr int32_t kDeviceTimedOut = -400;  // the port library's Command Timer ran out

// The service's or client's result of a request, as this call answers it.
int32_t request_failure(int32_t result) {
  if (result == tamsel::kNoAnswer || result == kDeviceTimedOut) return kPhoneBookNoAnswer;
  return kPhoneBookNoDevice;
}

std::optional<std::string> from_device_code_page(const std::vector<uint8_t>& bytes) {
  iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 3 + 4, '\0');
  char* in_at = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t in_left = bytes.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// The device's CSV in Trebon's own line form.
std::string address_lines(const std::string& csv) {
  std::string lines;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (fields.size() < 2 || fields[1].empty()) continue;
    lines += fields[0] + "\t\t" + fields[1] + "\t\t" + (fields.size() > 2 ? fields[2] : "") + "\r\n";
  }
  return lines;
}

bool replace_file(const std::filesystem::path& file, const std::string& text) {
  const auto temp = file.parent_path() / (file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

// Command 8/2 and its raw bytes on an open port.
int32_t fetch(tamsel::Client& client, const std::filesystem::path& file) {
  const auto request = dd::encode_request(0, dd::kFetch, dd::kFetchPhoneBook);
  std::vector<uint8_t> reply_bytes;
  const int32_t sent = client.send(*request, &reply_bytes);
  if (sent != tamsel::kResultOk) return request_failure(sent);
  const auto reply = dd::decode_reply(reply_bytes);
  if (!reply) return kPhoneBookNoDevice;
  if (reply->status >= dd::kStatusBusyBase) return kPhoneBookBusy;
  const auto length = dd::decode_u32(reply->data);
  if (reply->status != dd::kStatusOk || !length) return kPhoneBookNoDevice;
  std::vector<uint8_t> csv;
  while (csv.size() < *length) {
    std::vector<uint8_t> piece;
    const auto wanted = static_cast<int32_t>(std::min<std::size_t>(*length - csv.size(), kRawChunk));
    const int32_t read = client.read(wanted, &piece);
    if (read < tamsel::kResultOk) return request_failure(read);
    if (piece.empty() || piece.size() > static_cast<std::size_t>(wanted)) return kPhoneBookNoAnswer;
    csv.insert(csv.end(), piece.begin(), piece.end());
  }
  const auto text = from_device_code_page(csv);
  if (!text) return kPhoneBookNoDevice;
  return replace_file(file, address_lines(*text)) ? kPhoneBookWritten : kPhoneBookNoDevice;
}

}  // namespace

int32_t fetch_device_phone_book(const std::string& program_folder, const std::string& fax_data_folder) {
  if (fax_data_folder.empty()) return kPhoneBookNoDevice;
  ZEP_SYSTEM_TABLE table{};
  system_table::CapabilityRecords records;
  if (LoadSystemTable(&table, records, nullptr) != system_table::kBuilt) return kPhoneBookNoDevice;
  tamsel::ClientSettings settings = tamsel::ClientSettings::from_table(table);
  settings.directory_path = program_folder;
  tamsel::Client client(settings);
  const int32_t opened = client.open();
  if (opened != tamsel::kResultOk) {
    if (client.port_held()) client.close();
    return request_failure(opened);
  }
  const int32_t result = fetch(client, zep::paths::join(fax_data_folder, kPhoneBookFile));
  client.close();
  return result;
}

}  // namespace zep::trebon
