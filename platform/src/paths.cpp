// Paths of the suite: the suite root, Windows-style defaults, joining stored
// names, folder chains, and where programs and modules live.
//
// The suite root is $ZEP_ROOT, else the parent of the folder that holds this
// library (an installed root keeps its programs and libraries in <root>/bin).
// A default the system writes as a Windows path always lands inside the suite
// root: ".." in it cannot climb above the root.
//
// Case-insensitive lookup (find_case_insensitive, resolve_case_insensitive)
// lives in path_lookup.cpp.
#include "zep/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "zep/library.h"
#include "zep/text.h"

namespace zep::paths {
namespace {

std::string backslashes_to_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_folder(const Path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the components of a "/"-separated relative text to base, dropping
// "." and empty components, and letting ".." go back no further than base.
Path append_confined(const Path& base, std::string_view relative) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t end = relative.find('/', pos);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
  Path out = base;
  for (const std::string& part : parts) out /= part;
  return out;
}

}  // namespace

Path suite_root() {
  if (const char* env = std::getenv("ZEP_ROOT"); env != nullptr && *env != '\0') {
    std::error_code ec;
    Path root = std::filesystem::absolute(env, ec);
    return (ec ? Path(env) : root).lexically_normal();
  }
  // This function's own module is libzepplatform.so, in <root>/bin.
  const Path library = module_path_of(reinterpret_cast<const void*>(&suite_root));
  if (library.empty()) return {};
  return library.parent_path().parent_path();
}

Path from_windows_default(std::string_view windows_path) {
  // "C:\X", "C:X" and "C:" are drive paths; "\X" is rooted on the current
  // drive. Both mean a place under the suite root. "\\server\share" is a
  // network path and is not a default of this kind.
  const bool drive = windows_path.size() >= 2 && is_drive_letter(windows_path[0]) &&
                     windows_path[1] == ':';
  const bool rooted =
      !windows_path.empty() && windows_path[0] == '\\' &&
      !(windows_path.size() >= 2 && windows_path[1] == '\\');
  if (drive) return append_confined(suite_root(), backslashes_to_slashes(windows_path.substr(2)));
  if (rooted) return append_confined(suite_root(), backslashes_to_slashes(windows_path));
  return Path(backslashes_to_slashes(windows_path));
}

std::string join(std::string_view folder, std::string_view name) {
  // The stored name's "\" are separators; runs of separators collapse so that
  // "a/" + "\b" and "a" + "b" both give "a/b".
  std::string tail;
  tail.reserve(name.size());
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c == '/' && !tail.empty() && tail.back() == '/') continue;
    tail.push_back(c);
  }
  if (folder.empty()) return tail;
  std::string out(folder);
  if (tail.empty()) return out;
  while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
  if (out.back() != '/') out.push_back('/');
  return out + tail;
}

Path network_root() {
  if (const char* env = std::getenv("ZEP_NETWORK_ROOT"); env != nullptr && *env != '\0') {
    std::error_code ec;
    Path root = std::filesystem::absolute(env, ec);
    return (ec ? Path(env) : root).lexically_normal();
  }
  return suite_root() / "net";
}

bool is_network_path(std::string_view text) { return text.starts_with("\\\\"); }

std::optional<Path> map_network_path(const std::string& text) {
  if (!is_network_path(text)) return std::nullopt;
  // Host and share are split at "\" only, so that a "/" inside either of
  // them is caught as no single component; the rest may use either
  // separator. ".." anywhere would climb out of the share (or the root).
  const std::string_view body = std::string_view(text).substr(2);
  const std::size_t host_end = body.find('\\');
  if (host_end == std::string_view::npos) return std::nullopt;
  const std::string_view host = body.substr(0, host_end);
  const std::string_view after_host = body.substr(host_end + 1);
  const std::size_t share_end = after_host.find('\\');
  const std::string_view share = after_host.substr(0, share_end);
  const std::string_view rest =
      share_end == std::string_view::npos ? std::string_view() : after_host.substr(share_end + 1);
  const auto single_component = [](std::string_view part) {
    return !part.empty() && part != "." && part != ".." &&
           part.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
  };
  if (!single_component(host) || !single_component(share)) return std::nullopt;
  Path folder = network_root() / Path(std::string(host)) / Path(std::string(share));
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(pos, end - pos);
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") folder /= Path(std::string(part));
    pos = end + 1;
  }
  return folder;
}

bool create_folder_chain(const Path& folder) {
  if (folder.empty()) return false;
  // One component at a time from the left: each mkdir either makes the
  // folder or finds it there (perhaps made by another process just now).
  Path current;
  for (const Path& part : folder) {
    if (part.empty()) continue;  // the "" after a trailing "/"
    current /= part;
    if (part == "/" || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return is_folder(folder);
}

Path temp_folder() {
  if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env != '\0' && is_folder(env))
    return Path(env);
  return Path("/tmp");
}

Path program_path() {
  std::error_code ec;
  Path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? Path() : p;
}

namespace {

// True when `address` lies in a loaded segment of the main program (the
// first object that dl_iterate_phdr lists).
bool in_main_program(const void* address) {
  struct Probe {
    ElfW(Addr) address;
    bool inside;
  } probe{reinterpret_cast<ElfW(Addr)>(address), false};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* p = static_cast<Probe*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
          if (p->address >= start && p->address < start + ph.p_memsz) p->inside = true;
        }
        return 1;  // the main program comes first: stop after it
      },
      &probe);
  return probe.inside;
}

}  // namespace

Path module_path_of(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0) return {};
  // The loader knows the main program only by the name it was started with
  // (perhaps bare or relative); its file is /proc/self/exe.
  if (in_main_program(address)) return program_path();
  const std::string name = info.dli_fname != nullptr ? info.dli_fname : "";
  if (name.empty()) return {};
  std::error_code ec;
  Path p = std::filesystem::absolute(name, ec);
  return (ec ? Path(name) : p).lexically_normal();
}

std::optional<Path> loaded_module_path(std::string_view module_name) {
  if (module_name.empty()) return std::nullopt;
  struct Search {
    std::string wanted;
    std::optional<Path> found;
  } search{library::module_file_name(module_name), std::nullopt};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || *info->dlpi_name == '\0') return 0;
        const Path file(info->dlpi_name);
        if (!text::equals_ignore_case(file.filename().string(), s->wanted)) return 0;
        s->found = file;
        return 1;
      },
      &search);
  return search.found;
}

}  // namespace zep::paths
