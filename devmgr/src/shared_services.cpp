// Shared services of the device manager (see shared_services.h).
#include "zep/devmgr/shared_services.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zep/library.h"
#include "zep/mail/osprel.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/text.h"

namespace zep::devmgr {

namespace {

// Gathers helpers for the device manager: host lookups, IPv4 texts and subnet ranges, text checks,
// folder tests, starting programs and a mail account test. They keep no state between calls. The
// address work is layered: GetInterfaceRanges calls MakeSubnetRange, which has ParseAddress take
// each dotted text apart through SplitOctetAtChar. The int results share no common meaning: 0 is a
// pass from IsTextRefused but a refusal from IsDigitText.
constexpr std::size_t kAddressTextMax = 15;
constexpr std::size_t kOctetLookLength = 16;
constexpr std::size_t kSplitLookLength = 259;
constexpr std::size_t kOctetOutputMax = 15;
// testparm answers at once; a hung one must not hold the caller up.
constexpr std::chrono::seconds kTestparmTimeout{10};

// Reads the digits at the front and stops at the first other character: "12ab" gives 12, and "" or
// "ab" gives 0. Nothing limits the number to 255.
int32_t leading_number(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string octet_dotted(const std::array<int32_t, 4>& octets) {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]);
}

// Derives the texts and the dotted form from the same numbers, so the three agree. ParseAddress
// instead keeps the texts it was given.
void fill_from_octets(AddressRecord& record, const std::array<int32_t, 4>& octets) {
  record.octets = octets;
  for (int i = 0; i < 4; ++i) record.octet_texts[i] = std::to_string(octets[i]);
  record.dotted = octet_dotted(octets);
}

SplitText split(std::string_view text, char separator, std::size_t look, std::size_t output_max) {
  SplitText result;
  // A separator beyond the first `look` characters counts as absent; the text then goes to the
  // left part, cut to output_max, and the right part stays empty.
  const std::string_view window = text.substr(0, look);
  const std::size_t at = window.find(separator);
  if (at == std::string_view::npos) {
    result.left = std::string(text::utf8_cut(text, output_max));
    return result;
  }
  result.left = std::string(text::utf8_cut(text.substr(0, at), output_max));
  result.right = std::string(text::utf8_cut(text.substr(at + 1), output_max));
  return result;
}

// The IPv4 addresses a name resolves to, in the resolver's order, each once.
std::optional<std::vector<uint32_t>> resolve_ipv4(const std::string& name) {
  if (name.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  // Frees the resolver's list on every way out, including an exception from the vector.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  std::vector<uint32_t> addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    // The cast holds because the hints allow only AF_INET results. The address stays in network
    // byte order, as inet_ntop later expects it.
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr.s_addr;
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  return addresses;
}

HostAddressRecord host_record(uint32_t address, const std::string& name) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return HostAddressRecord{address, address, text, name};
}

}  // namespace

// With no vector the result is the number of distinct addresses, so a caller can ask for the size
// first. A failed lookup gives -2 and leaves the vector as it was.
int GetHostAddresses(std::vector<HostAddressRecord>* records, std::size_t capacity) {
  const std::string name = zep::system::host_name();
  const auto addresses = resolve_ipv4(name);
  if (!addresses) return -2;
  if (records == nullptr) return static_cast<int>(addresses->size());
  records->clear();
  for (std::size_t i = 0; i < addresses->size() && i < capacity; ++i) records->push_back(host_record((*addresses)[i], name));
  return static_cast<int>(records->size());
}

int ResolveHostAddress(HostAddressRecord& record) {
  const auto addresses = resolve_ipv4(record.host_name);
  if (!addresses) return -1;
  // A lookup that succeeds without an address leaves the record unchanged and still returns 0.
  if (!addresses->empty()) {
    const HostAddressRecord resolved = host_record(addresses->front(), record.host_name);
    record = resolved;
  }
  return 0;
}

// A fixed answer, so the check for the NT family in RemoveAllSharedDir always passes.
int GetOsFamily() { return kOsFamilyNt; }
int GetWin9xVersion() { return kWin9xVersionNotNine; }

int GetThisComputerName(std::string& out) {
  out = zep::system::computer_name();
  return 0;
}

int GetNetworkProviderName(std::string& out) {
  out = "SMB";
  return 0;
}

int GetWorkgroupName(std::string& out, const WorkgroupSource& source) {
  // The default stands unless testparm delivers a name. The result is 0 either way, so callers
  // cannot tell the two apart.
  out = kDefaultWorkgroup;
  std::string capture = (paths::temp_folder() / "zep-workgroup.XXXXXX").string();
  // mkstemp writes the real name over the X's in capture, and creates the file. The descriptor can
  // be closed at once, because the child's output is directed there by name.
  const int fd = ::mkstemp(capture.data());
  if (fd < 0) return 0;
  ::close(fd);
  // With -s testparm does not wait for the Enter key before it prints.
  std::vector<std::string> arguments = {"-s", "--parameter-name", "workgroup"};
  if (!source.config_file.empty()) arguments.push_back(source.config_file);
  process::StartOptions options;
  options.stdout_file = capture;
  options.stderr_file = "/dev/null";
  const auto code = process::run(source.program, arguments, kTestparmTimeout, options);
  std::string line;
  // Output is taken only after an exit code of 0; otherwise line stays empty and the default is
  // kept.
  if (code && *code == 0) {
    std::ifstream in(capture);
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  }
  ::unlink(capture.c_str());
  if (!line.empty()) out = line;
  return 0;
}

int ParseAddress(AddressRecord& record, std::string_view text) {
  if (text.size() > kAddressTextMax) return 1;
  std::array<std::string, 4> parts;
  std::string rest(text);
  // Each round takes one octet off the front. Missing octets become empty texts and the number 0,
  // so "1.2" gives 1, 2, 0, 0.
  for (int i = 0; i < 3; ++i) {
    const SplitText piece = SplitOctetAtChar(rest, '.');
    parts[i] = piece.left;
    rest = piece.right;
  }
  parts[3] = std::string(text::utf8_cut(rest, kOctetLookLength));
  for (int i = 0; i < 4; ++i) {
    record.octet_texts[i] = parts[i];
    record.octets[i] = leading_number(parts[i]);
  }
  record.dotted = std::string(text);
  return 0;
}

int MakeSubnetRange(AddressRecord& start, AddressRecord& end, std::string_view address, std::string_view mask) {
  AddressRecord a;
  AddressRecord m;
  ParseAddress(a, address);
  ParseAddress(m, mask);
  std::array<int32_t, 4> first{};
  std::array<int32_t, 4> last{};
  for (int i = 0; i < 4; ++i) {
    first[i] = a.octets[i] & m.octets[i];
    // Adds the host bits that the mask leaves open. With octet 37 and mask 240, first is 32 and
    // last is 32 + 15 = 47.
    last[i] = first[i] + (255 - m.octets[i]);
  }
  first[3] += 1;
  last[3] -= 1;
  fill_from_octets(start, first);
  fill_from_octets(end, last);
  return 0;
}

// Tells only equal (0) from different (1), not which is greater. The numbers are compared, so
// "010" and "10" match.
int CompareAddresses(const AddressRecord& a, const AddressRecord& b) { return a.octets == b.octets ? 0 : 1; }

std::vector<std::pair<AddressRecord, AddressRecord>> GetInterfaceRanges(
    const std::vector<zep::system::InterfaceAddress>& interfaces, std::size_t capacity) {
  std::vector<std::pair<AddressRecord, AddressRecord>> ranges;
  // The capacity limits the interfaces looked at, and skipped ones count towards it.
  for (std::size_t i = 0; i < interfaces.size() && i < capacity; ++i) {
    const std::string address = zep::system::ipv4_text(interfaces[i].address);
    // Loopback and unset addresses have no neighbours to search.
    if (address == "127.0.0.1" || address == "0.0.0.0") continue;
    std::pair<AddressRecord, AddressRecord> range;
    MakeSubnetRange(range.first, range.second, address, zep::system::ipv4_text(interfaces[i].netmask));
    ranges.push_back(std::move(range));
  }
  return ranges;
}

SplitText SplitAtChar(std::string_view text, char separator) {
  return split(text, separator, kSplitLookLength, kSplitLookLength);
}

SplitText SplitOctetAtChar(std::string_view text, char separator) {
  return split(text, separator, kOctetLookLength, kOctetOutputMax);
}

int IsTextRefused(std::string_view text, std::string_view forbidden) {
  if (text.empty()) return 1;
  // Refuses names made only of spaces and dots, such as "." and "..", which name folders.
  if (text.find_first_not_of(" .") == std::string_view::npos) return 1;
  return text.find_first_of(forbidden) == std::string_view::npos ? 0 : 1;
}

int IsAlphanumericText(std::string_view text) {
  // Plain ASCII ranges keep the result free of the locale; any byte of a multi-byte UTF-8
  // character gives 0. An empty text gives 1.
  for (unsigned char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
  return 1;
}

// An empty text passes, so a caller that needs a digit must test for that itself. Signs are
// refused.
int IsDigitText(std::string_view text) {
  for (unsigned char c : text)
    if (c < '0' || c > '9') return 0;
  return 1;
}

int TestFolder(const std::string& path) {
  std::string name = path;
  // With its trailing separator a plain file would fail in stat and give -1; without it the file
  // is found and gives 1.
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 0 : 1;
}

// 0 means that the program was started and has ended; its exit code is not passed on.
int RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  process::Process child = process::Process::start(program.string(), arguments);
  if (!child.started()) return kRunNotStarted;
  child.wait();
  return 0;
}

void RunDeviceRemovalPrograms(const std::string& fax_directory, const std::string& section) {
  // Without a Directory Path neither program can be named, so neither runs;
  // a bare name would be looked up in $PATH.
  if (fax_directory.empty()) return;
  // RunAndWait blocks, so the address book program has ended before the journal program starts on
  // the same section.
  RunAndWait(paths::join(fax_directory, kAddressBookProgram), {section});
  RunAndWait(paths::join(fax_directory, kJournalProgram), {section});
}

int CheckMailAccount(const std::string& folder, const char* server, const char* account, const char* password,
                     int32_t port) {
  if (folder.empty()) return kMailLibraryMissing;
  // Loaded for the call and unloaded when it returns, as the test is rare.
  const library::Library osprel = library::Library::open_in_folder(folder, "Osprel.dll");
  const auto check = osprel.function<decltype(&OsprelCheckAccount)>("OsprelCheckAccount");
  // A library that lacks the function is reported just like one with no folder to load it from.
  if (check == nullptr) return kMailLibraryMissing;
  const OsprelParam param{server, port, account, password};
  // The record only borrows the caller's pointers, which must stay valid until the check returns.
  // Its result is passed on unchanged.
  return check(&param);
}

}  // namespace zep::devmgr
