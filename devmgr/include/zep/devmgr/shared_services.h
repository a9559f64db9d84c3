// Small services that several parts of the device manager share: the OS
// family and the names of this PC's network, IPv4 address records and subnet
// ranges, text splitting and checks, and starting a program and waiting for
// it (the address book and the journal after a device is freed).
//
// On Linux the PC is of the NT family; its network provider is Samba's
// ("SMB") and its workgroup Samba's "workgroup" setting. Programs are started
// by an argument vector from the fax side's Directory Path, never through a
// shell. None of these services keeps state between calls; each runs on its
// caller's thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zep/system.h"

namespace zep::devmgr {

// OS families and versions as the system numbers them.
inline constexpr int kOsFamilyWin32s = 16;
inline constexpr int kOsFamily9x = 32;
inline constexpr int kOsFamilyNt = 64;
inline constexpr int kWin9xVersionNotNine = -2;

int GetOsFamily();
int GetWin9xVersion();

// 0 with the computer name in `out`.
int GetThisComputerName(std::string& out);
// 0 with "SMB" in `out`.
int GetNetworkProviderName(std::string& out);

// Where the workgroup comes from: Samba's testparm (its configuration file
// when one is given, else Samba's own). Tests point it elsewhere.
struct WorkgroupSource {
  std::string program = "testparm";
  std::string config_file;
};
inline constexpr const char* kDefaultWorkgroup = "WORKGROUP";
// 0 with the workgroup in `out`: Samba's "workgroup", or "WORKGROUP" when
// testparm cannot answer.
int GetWorkgroupName(std::string& out, const WorkgroupSource& source = {});

// One IPv4 address as octets (most significant first), octet texts and
// dotted text.
struct AddressRecord {
  std::array<int32_t, 4> octets{};
  std::array<std::string, 4> octet_texts;
  std::string dotted;
};

// 1 when the text is longer than 15 characters (the record is left as it
// was); else 0, with every form filled from the text split at its first
// three "." (no further check: "1.2.x.999" gives octets 1, 2, 0, 999).
int ParseAddress(AddressRecord& record, std::string_view text);
// The subnet's first and last host for an address and mask (both dotted).
int MakeSubnetRange(AddressRecord& start, AddressRecord& end, std::string_view address,
                    std::string_view mask);
// 0 when the four octets are equal, else 1.
int CompareAddresses(const AddressRecord& a, const AddressRecord& b);
// One range per interface address other than 127.0.0.1 and 0.0.0.0, of the
// first `capacity` rows of `interfaces`.
std::vector<std::pair<AddressRecord, AddressRecord>> GetInterfaceRanges(
    const std::vector<zep::system::InterfaceAddress>& interfaces, std::size_t capacity);

// An address with its dotted text and host name; both address fields hold
// the address in network byte order, as the resolver gives it.
struct HostAddressRecord {
  uint32_t address = 0;
  uint32_t address_copy = 0;
  std::string dotted;
  std::string host_name;
};
// The IPv4 addresses of this PC's own host name (at most `capacity` of them
// into `records`; all of them counted without records); -2 when the name
// does not resolve.
int GetHostAddresses(std::vector<HostAddressRecord>* records, std::size_t capacity);
// 0 with the record's host name resolved to its first IPv4 address; -1 when
// it cannot be resolved (the record is left as it was).
int ResolveHostAddress(HostAddressRecord& record);

// Texts.
struct SplitText {
  std::string left;
  std::string right;
};
// Split at the first separator among the first 259 characters; without one
// the whole text is left and right is empty.
SplitText SplitAtChar(std::string_view text, char separator);
// The same for octet texts: 16-byte outputs, the first 16 characters looked at.
SplitText SplitOctetAtChar(std::string_view text, char separator);
int IsTextRefused(std::string_view text, std::string_view forbidden);
int IsAlphanumericText(std::string_view text);
int IsDigitText(std::string_view text);

// 0 with a folder, 1 with a file, -1 when nothing is there (one trailing "/"
// or "\" dropped).
int TestFolder(const std::string& path);

// Runs `program` with `arguments` and waits, without a time limit, until it
// has ended: 0, or 1 when it cannot be started.
inline constexpr int kRunNotStarted = 1;
int RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// After a device slot is freed: the address book program moves the device's
// address rows to 'Default', then the journal program its journal rows to
// "Device00". Each is started from the fax side's Directory Path with the
// section name and awaited; one that cannot be started is passed over.
inline constexpr const char* kAddressBookProgram = "Brennow";
inline constexpr const char* kJournalProgram = "Ravelle";
void RunDeviceRemovalPrograms(const std::string& fax_directory, const std::string& section);

// The mail-polling library's account test: Osprel.so loaded from `folder`
// (the scheduler side's Directory Path) by its absolute path for this one
// call, OsprelCheckAccount's result, or 100 when the library or the export
// is missing. A null text or a port of 0 leaves the mail component's own.
inline constexpr int kMailLibraryMissing = 100;
int CheckMailAccount(const std::string& folder, const char* server, const char* account, const char* password,
                     int32_t port);

}  // namespace zep::devmgr
