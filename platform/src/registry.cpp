// The registry stand-in: one text file per root, read afresh on every call and
// changed by locked, atomic, line-preserving rewrites.
//
// Owns no state. Called by the settings chain of every program (the lookups
// of the folders, the window places under HKEY_CURRENT_USER) and by installs
// and tests, which also write the files directly.
//
// File grammar (blanks around every part are allowed):
//   "[A\B\C]"                 the key A\B\C; the name runs to the last "]"
//   "name"="text"             text, "\\" and "\"" escaped
//   "name"=dword:0000000a     a 32-bit number, 1 to 8 hex digits
//   "name"=hex:01,02          bytes; a line ending in "\" continues on the next
//   @=...                     the key's default value (the value named "")
//   ";..."                    a comment; other lines are ignored
// Key paths are compared without ASCII case, with empty components ("A\\B",
// a leading or trailing "\") and blanks at either end dropped, the same way
// for the paths that calls ask for and the headers that the file holds. A key
// exists when its section exists or any section lies below it, as a Windows
// key's parents always exist; the root (the empty path) always exists.
// Sections of one path read as one and the first of duplicate values wins. Invariant of every rewrite: lines not being
// changed keep their bytes and their order.
#include "zep/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ini_text.h"
#include "zep/atomic_file.h"
#include "zep/paths.h"

namespace zep::registry {
namespace {

using text::equals_ignore_case;
using ini_text::trim;

// ---- Key paths ----------------------------------------------------------------

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t sep = path.find('\\');
    std::string_view part = path.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return parts;
}

// The one spelling of a key path that reads and writes compare: empty
// components dropped, and blanks at either end of the whole path dropped, since
// a header line is read trimmed ("[ A\B ]" is the key "A\B"). Blanks and
// separators come off the ends in turn until neither is left, so "\ A\" is
// the key "A" too; blanks inside ("A \ B") belong to the names.
std::string normalize(std::string_view path) {
  for (;;) {
    std::string_view trimmed = trim(path);
    while (!trimmed.empty() && trimmed.front() == '\\') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.remove_suffix(1);
    if (trimmed.size() == path.size()) break;
    path = trimmed;
  }
  std::string out;
  for (std::string_view part : components(path)) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

// True when `path` lies strictly below `key` (both normalized); `rest` is then
// the part after "key\".
bool below(std::string_view path, std::string_view key, std::string_view& rest) {
  if (key.empty()) {
    rest = path;
    return !path.empty();
  }
  if (path.size() <= key.size() + 1 || path[key.size()] != '\\') return false;
  if (!equals_ignore_case(path.substr(0, key.size()), key)) return false;
  rest = path.substr(key.size() + 1);
  return true;
}

// ---- Values as text -------------------------------------------------------------

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Reads a quoted text at the start of `s` and advances past it. Only "\\" and
// "\"" are escapes; any other backslash stands for itself.
bool take_quoted(std::string_view& s, std::string& out) {
  if (s.empty() || s.front() != '"') return false;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[++i];
    } else if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = text::ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<uint32_t> parse_hex_number(std::string_view s, size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  uint32_t number = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    number = number * 16u + static_cast<uint32_t>(d);
  }
  return number;
}

std::optional<Value> parse_data(std::string_view s) {
  s = trim(s);
  Value value;
  if (!s.empty() && s.front() == '"') {
    value.kind = Value::Kind::Text;
    if (!take_quoted(s, value.text) || !trim(s).empty()) return std::nullopt;
    return value;
  }
  if (text::starts_with_ignore_case(s, "dword:")) {
    auto number = parse_hex_number(trim(s.substr(6)), 8);
    if (!number) return std::nullopt;
    value.kind = Value::Kind::Dword;
    value.dword = *number;
    return value;
  }
  if (text::starts_with_ignore_case(s, "hex:")) {
    value.kind = Value::Kind::Binary;
    std::string_view list = s.substr(4);
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view token = trim(list.substr(0, comma));
      if (!token.empty()) {
        auto byte = parse_hex_number(token, 2);
        if (!byte) return std::nullopt;
        value.bytes.push_back(static_cast<uint8_t>(*byte));
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return value;
  }
  return std::nullopt;
}

std::string format_line(std::string_view name, const Value& value) {
  std::string line = name.empty() ? std::string("@") : quote_text(name);
  line += '=';
  switch (value.kind) {
    case Value::Kind::Text:
      line += quote_text(value.text);
      break;
    case Value::Kind::Dword: {
      char digits[16];
      std::snprintf(digits, sizeof digits, "dword:%08x", value.dword);
      line += digits;
      break;
    }
    case Value::Kind::Binary: {
      line += "hex:";
      static const char kHex[] = "0123456789abcdef";
      for (size_t i = 0; i < value.bytes.size(); ++i) {
        if (i > 0) line += ',';
        line += kHex[value.bytes[i] >> 4];
        line += kHex[value.bytes[i] & 0x0f];
      }
      break;
    }
  }
  return line;
}

// ---- The document -------------------------------------------------------------

struct ValueLine {
  size_t first = 0;  // lines [first, last) hold the value (continuations)
  size_t last = 0;
  std::string name;
  Value value;
};

struct Section {
  size_t header = 0;
  size_t end = 0;    // the next header or the end of the file
  std::string path;  // normalized, as spelled in the file
  std::vector<ValueLine> values;
};

struct Document : ini_text::LineFile {
  std::vector<Section> sections;
};

// The text of a header line's key, or nullopt for any other line.
std::optional<std::string_view> header_of(std::string_view line) {
  std::string_view text = trim(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  size_t close = text.rfind(']');
  if (close == std::string_view::npos || close == 0) return trim(text.substr(1));
  return trim(text.substr(1, close - 1));
}

// Reads the value starting at line i; `next` becomes the first line after it.
// Only binary data continues over lines ("hex:01,02,\" then "  03"), as in a
// registry export; a continuation never swallows a section header.
std::optional<ValueLine> parse_value_at(const std::vector<std::string>& lines, size_t i, size_t& next) {
  next = i + 1;
  std::string_view s = trim(lines[i]);
  ValueLine entry;
  entry.first = i;
  if (s.front() == '@') {
    s.remove_prefix(1);
  } else if (!take_quoted(s, entry.name)) {
    return std::nullopt;
  }
  s = trim(s);
  if (s.empty() || s.front() != '=') return std::nullopt;
  s = trim(s.substr(1));

  std::string data;
  if (text::starts_with_ignore_case(s, "hex:")) {
    while (!s.empty() && s.back() == '\\' && next < lines.size() && !header_of(lines[next])) {
      data.append(s.substr(0, s.size() - 1));
      s = trim(lines[next++]);
    }
  }
  data.append(s);
  entry.last = next;
  auto value = parse_data(data);
  if (!value) return std::nullopt;
  entry.value = std::move(*value);
  return entry;
}

Document parse_document(const std::optional<std::string>& content) {
  Document doc{ini_text::split_lines(content), {}};

  for (size_t i = 0; i < doc.lines.size();) {
    if (auto header = header_of(doc.lines[i])) {
      if (!doc.sections.empty()) doc.sections.back().end = i;
      doc.sections.push_back({i, doc.lines.size(), normalize(*header), {}});
      ++i;
      continue;
    }
    std::string_view text = trim(doc.lines[i]);
    if (!doc.sections.empty() && !text.empty() && (text.front() == '"' || text.front() == '@')) {
      size_t next = i + 1;
      if (auto value = parse_value_at(doc.lines, i, next)) doc.sections.back().values.push_back(*value);
      i = next;
      continue;
    }
    ++i;
  }
  return doc;
}

std::string render(const Document& doc) { return doc.text(); }

bool key_in(const Document& doc, std::string_view key) {
  if (key.empty()) return true;
  std::string_view rest;
  for (const Section& section : doc.sections)
    if (equals_ignore_case(section.path, key) || below(section.path, key, rest)) return true;
  return false;
}

const ValueLine* find_value(const Document& doc, std::string_view key, std::string_view name) {
  for (const Section& section : doc.sections) {
    if (!equals_ignore_case(section.path, key)) continue;
    for (const ValueLine& value : section.values)
      if (equals_ignore_case(value.name, name)) return &value;
  }
  return nullptr;
}

Document load(Root root) {
  std::filesystem::path file = file_of(root);
  std::optional<std::string> content = atomic_file::read_whole(file);
  if (!content) {
    if (auto other = paths::find_case_insensitive(file); other && *other != file)
      content = atomic_file::read_whole(*other);
  }
  return parse_document(content);
}

// Runs `change` on the document under the file's lock. The change returns
// whether it altered the document; `ok` says whether the operation as a whole
// succeeded (a delete of a missing value alters nothing and fails).
bool run_edit(Root root, const std::function<bool(Document&, bool& ok)>& change) {
  std::filesystem::path file = file_of(root);
  if (file.empty()) return false;
  // The user's file lives in a folder that may not exist yet.
  std::error_code ec;
  if (file.has_parent_path())
    std::filesystem::create_directories(paths::resolve_case_insensitive(file.parent_path()), ec);
  bool ok = true;
  // The file is looked up without regard to case under its lock.
  auto result = atomic_file::update(
      file,
      [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        Document doc = parse_document(current);
        if (!change(doc, ok)) return std::nullopt;
        return render(doc);
      },
      std::nullopt, paths::resolve_case_insensitive);
  return result != atomic_file::UpdateResult::kFailed && ok;
}

// Where a new value goes: after the section's last non-blank line.
size_t insertion_point(const Document& doc, const Section& section) {
  size_t at = section.header + 1;
  for (size_t i = section.header + 1; i < section.end; ++i)
    if (!trim(doc.lines[i]).empty()) at = i + 1;
  return at;
}

void append_section(Document& doc, std::string_view key, std::optional<std::string> line) {
  if (!doc.lines.empty() && !trim(doc.lines.back()).empty()) doc.lines.emplace_back();
  doc.lines.push_back("[" + std::string(key) + "]");
  if (line) doc.lines.push_back(std::move(*line));
}

// Texts that can be written without changing the file's structure.
bool writable_key(std::string_view key) { return ini_text::fits_one_line(key); }

bool writable_value(std::string_view name, const Value& value) {
  return ini_text::fits_one_line(name) &&
         (value.kind != Value::Kind::Text || ini_text::fits_one_line(value.text));
}

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

}  // namespace

std::vector<uint8_t> Value::raw() const {
  switch (kind) {
    case Kind::Text: {
      std::vector<uint8_t> out(text.begin(), text.end());
      out.push_back(0);
      return out;
    }
    case Kind::Dword:
      return {static_cast<uint8_t>(dword), static_cast<uint8_t>(dword >> 8),
              static_cast<uint8_t>(dword >> 16), static_cast<uint8_t>(dword >> 24)};
    case Kind::Binary:
      return bytes;
  }
  return {};
}

std::filesystem::path file_of(Root root) {
  if (root == Root::LocalMachine) {
    if (const char* file = std::getenv("ZEP_REGISTRY_MACHINE"); file && *file) return file;
    return paths::suite_root() / "registry" / "machine.reg";
  }
  if (const char* file = std::getenv("ZEP_REGISTRY_USER"); file && *file) return file;
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::filesystem::path(config) / "zep" / "user.reg";
  std::filesystem::path home = home_folder();
  if (home.empty()) return {};
  return home / ".config" / "zep" / "user.reg";
}

bool key_exists(Root root, std::string_view subkey) {
  std::string key = normalize(subkey);
  if (key.empty()) return true;
  return key_in(load(root), key);
}

Query query(Root root, std::string_view subkey, std::string_view name) {
  Query result;
  std::string key = normalize(subkey);
  Document doc = load(root);
  result.key_opened = key_in(doc, key);
  if (!result.key_opened) return result;
  if (const ValueLine* found = find_value(doc, key, name)) result.value = found->value;
  return result;
}

std::vector<std::string> value_names(Root root, std::string_view subkey) {
  std::vector<std::string> names;
  std::string key = normalize(subkey);
  Document doc = load(root);
  for (const Section& section : doc.sections) {
    if (!equals_ignore_case(section.path, key)) continue;
    for (const ValueLine& value : section.values) {
      bool known = std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return equals_ignore_case(n, value.name); });
      if (!known) names.push_back(value.name);
    }
  }
  return names;
}

std::vector<std::string> subkey_names(Root root, std::string_view subkey) {
  std::vector<std::string> names;
  std::string key = normalize(subkey);
  Document doc = load(root);
  std::string_view rest;
  for (const Section& section : doc.sections) {
    if (!below(section.path, key, rest)) continue;
    std::string_view child = rest.substr(0, rest.find('\\'));
    bool known = std::any_of(names.begin(), names.end(),
                             [&](const std::string& n) { return equals_ignore_case(n, child); });
    if (!known) names.emplace_back(child);
  }
  // Windows enumerates subkeys in alphabetical order, without regard to case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(text::ascii_lower(x)) <
             static_cast<unsigned char>(text::ascii_lower(y));
    });
  });
  return names;
}

bool create_key(Root root, std::string_view subkey) {
  std::string key = normalize(subkey);
  if (key.empty()) return true;
  if (!writable_key(key)) return false;
  return run_edit(root, [&](Document& doc, bool&) {
    if (key_in(doc, key)) return false;
    append_section(doc, key, std::nullopt);
    return true;
  });
}

bool set_value(Root root, std::string_view subkey, std::string_view name, const Value& value) {
  std::string key = normalize(subkey);
  // The root holds no values of its own.
  if (key.empty() || !writable_key(key) || !writable_value(name, value)) return false;
  return run_edit(root, [&](Document& doc, bool&) {
    if (const ValueLine* found = find_value(doc, key, name)) {
      // The value keeps the name as the file spells it.
      std::string line = format_line(found->name, value);
      if (found->last - found->first == 1 && doc.lines[found->first] == line) return false;
      auto first = doc.lines.begin() + static_cast<std::ptrdiff_t>(found->first);
      doc.lines.erase(first + 1, doc.lines.begin() + static_cast<std::ptrdiff_t>(found->last));
      doc.lines[found->first] = line;
      return true;
    }
    std::string line = format_line(name, value);
    for (const Section& section : doc.sections) {
      if (!equals_ignore_case(section.path, key)) continue;
      size_t at = insertion_point(doc, section);
      doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
      return true;
    }
    append_section(doc, key, line);
    return true;
  });
}

bool set_text(Root root, std::string_view subkey, std::string_view name, std::string_view text) {
  Value value;
  value.kind = Value::Kind::Text;
  value.text = std::string(text);
  return set_value(root, subkey, name, value);
}

bool set_dword(Root root, std::string_view subkey, std::string_view name, uint32_t number) {
  Value value;
  value.kind = Value::Kind::Dword;
  value.dword = number;
  return set_value(root, subkey, name, value);
}

bool delete_value(Root root, std::string_view subkey, std::string_view name) {
  std::string key = normalize(subkey);
  return run_edit(root, [&](Document& doc, bool& ok) {
    // Every duplicate goes, or the next one would surface as the value.
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const Section& section : doc.sections) {
      if (!equals_ignore_case(section.path, key)) continue;
      for (const ValueLine& value : section.values)
        if (equals_ignore_case(value.name, name)) ranges.emplace_back(value.first, value.last);
    }
    ok = !ranges.empty();
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                      doc.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    return ok;
  });
}

bool delete_key(Root root, std::string_view subkey) {
  std::string key = normalize(subkey);
  // The root cannot be deleted.
  if (key.empty()) return false;
  return run_edit(root, [&](Document& doc, bool& ok) {
    std::string_view rest;
    std::vector<const Section*> doomed;
    for (const Section& section : doc.sections)
      if (equals_ignore_case(section.path, key) || below(section.path, key, rest)) doomed.push_back(&section);
    ok = !doomed.empty();
    for (auto section = doomed.rbegin(); section != doomed.rend(); ++section)
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>((*section)->header),
                      doc.lines.begin() + static_cast<std::ptrdiff_t>((*section)->end));
    return ok;
  });
}

}  // namespace zep::registry
