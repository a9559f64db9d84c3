// Private-profile (ini) files: reading, and line-preserving rewrites.
//
// Owns no state: every call reads the file afresh (another process may have
// rewritten it a moment ago) and every change is one locked read-modify-write
// through atomic_file::update(). Called by every settings reader of the suite
// and by the C surface in profile_c_api.cpp.
//
// How a line reads, the whole grammar (blanks are trimmed everywhere):
//   "[name] anything"   a section header; text after "]" is ignored
//   ";..."              a comment, wherever the ";" stands after blanks, so
//                       no key starting with ";" can ever be read
//   "key = value"       an entry; the first "=" splits, so a key holds no "="
//   anything else       ignored (a line without "=" is no key), as is every
//                       line before the first header
// Of sections of one name (compared without ASCII case) only the first holds
// keys, as with the Windows profile calls; the section list names every one.
// Of duplicate keys the first wins. Invariant of every rewrite: lines not being
// changed keep their bytes and their order; only the line end style is the
// file's own.
#include "zep/profile.h"

#include <functional>

#include "ini_text.h"
#include "zep/atomic_file.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::profile {
namespace {

using text::equals_ignore_case;
using ini_text::trim;

enum class LineKind { kBlank, kSection, kComment, kEntry, kOther };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section name or key, trimmed
  std::string_view value;  // entry value, trimmed, quotes kept
};

ParsedLine classify(std::string_view line) {
  ParsedLine parsed;
  std::string_view text = ini_text::trim_left(line);
  if (text.empty()) {
    parsed.kind = LineKind::kBlank;
  } else if (text.front() == '[') {
    parsed.kind = LineKind::kSection;
    std::string_view inner = text.substr(1);
    parsed.name = trim(inner.substr(0, inner.find(']')));
  } else if (text.front() == ';') {
    parsed.kind = LineKind::kComment;
  } else if (size_t eq = text.find('='); eq != std::string_view::npos) {
    parsed.kind = LineKind::kEntry;
    parsed.name = ini_text::trim_right(text.substr(0, eq));
    parsed.value = trim(text.substr(eq + 1));
  }
  return parsed;
}

// One outer pair of matching quotes comes off; anything else stays as it is.
std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The file's content, trying the name as spelled first and a case-insensitive
// match only when that name does not exist.
std::optional<std::string> load(const Path& file) {
  if (file.empty()) return std::nullopt;
  if (auto content = atomic_file::read_whole(file)) return content;
  if (auto other = paths::find_case_insensitive(file); other && *other != file)
    return atomic_file::read_whole(*other);
  return std::nullopt;
}

// The file a write changes: an existing case-insensitive match, else the name
// as given inside the (case-matched) folder.
Path write_target(const Path& file) {
  if (auto found = paths::find_case_insensitive(file)) return *found;
  if (file.has_parent_path()) {
    if (auto folder = paths::find_case_insensitive(file.parent_path()))
      return *folder / file.filename();
  }
  return file;
}

// Calls visit(key, raw value) for every entry of the first section of the
// name, in file order, until visit returns false.
template <typename Visit>
void for_each_entry(std::string_view content, std::string_view section, Visit visit) {
  const std::string_view body = ini_text::strip_bom(content);
  section = trim(section);
  bool inside = false;
  size_t pos = 0;
  while (pos < body.size()) {
    if (!inside) {
      // Outside the section only headers matter: jump to the next "[" that
      // opens a line (after blanks) instead of walking every line.
      size_t bracket = body.find('[', pos);
      if (bracket == std::string_view::npos) return;
      size_t start = bracket;
      while (start > 0 && body[start - 1] != '\n' && ini_text::is_blank(body[start - 1])) --start;
      if (start > 0 && body[start - 1] != '\n') {
        pos = bracket + 1;
        continue;
      }
      pos = start;
    }
    size_t end = body.find('\n', pos);
    std::string_view line = body.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? body.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    ParsedLine parsed = classify(line);
    if (parsed.kind == LineKind::kSection) {
      // Only the first section of the name is searched.
      if (inside) return;
      inside = equals_ignore_case(parsed.name, section);
    } else if (inside && parsed.kind == LineKind::kEntry) {
      if (!visit(parsed.name, parsed.value)) return;
    }
  }
}

// ---- The document model of a rewrite --------------------------------------

using Document = ini_text::LineFile;

Document parse_document(const std::optional<std::string>& content) {
  return ini_text::split_lines(content);
}

std::string render(const Document& doc) { return doc.text(); }

// A section's place in the document: its header line and its body
// [header + 1, end), ending at the next header or at the end of the file.
struct Span {
  size_t header;
  size_t end;
};

std::vector<Span> spans_of(const Document& doc, std::string_view section) {
  std::vector<Span> spans;
  section = trim(section);
  bool inside = false;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    ParsedLine parsed = classify(doc.lines[i]);
    if (parsed.kind != LineKind::kSection) continue;
    if (inside) spans.back().end = i;
    inside = equals_ignore_case(parsed.name, section);
    if (inside) spans.push_back({i, doc.lines.size()});
  }
  return spans;
}

// Where a new key goes: after the section's last non-blank line, so that the
// blank line that separates it from the next section stays below.
size_t insertion_point(const Document& doc, const Span& span) {
  size_t at = span.header + 1;
  for (size_t i = span.header + 1; i < span.end; ++i)
    if (classify(doc.lines[i]).kind != LineKind::kBlank) at = i + 1;
  return at;
}

void append_section(Document& doc, std::string_view section, const std::vector<std::string>& body) {
  if (!doc.lines.empty() && classify(doc.lines.back()).kind != LineKind::kBlank)
    doc.lines.emplace_back();
  doc.lines.push_back("[" + std::string(section) + "]");
  doc.lines.insert(doc.lines.end(), body.begin(), body.end());
}

// The entry with a new value: everything up to the "=" and the blanks after it
// stays, so "Key = old" becomes "Key = new".
std::string replaced_value(const std::string& line, std::string_view value) {
  size_t eq = line.find('=');
  size_t start = eq + 1;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(0, start) + std::string(value);
}

// Names and values that cannot change the file's structure when written.
bool valid_section(std::string_view section) {
  return ini_text::fits_one_line(section) && section.find(']') == std::string_view::npos;
}

bool valid_key(std::string_view key) {
  return ini_text::fits_one_line(key) && key.find('=') == std::string_view::npos &&
         (key.empty() || key.front() != '[');
}

bool valid_value(std::string_view value) { return ini_text::fits_one_line(value); }

bool run_edit(const Path& file, const std::function<bool(Document&)>& change) {
  if (file.empty()) return false;
  // The file is looked up again under the name's lock, so that writers of two
  // spellings of a new file make one file between them.
  auto result = atomic_file::update(
      file,
      [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        Document doc = parse_document(current);
        if (!change(doc)) return std::nullopt;
        return render(doc);
      },
      std::nullopt, write_target);
  return result != atomic_file::UpdateResult::kFailed;
}

}  // namespace

// ---- Reading ----------------------------------------------------------------

std::optional<std::string> find_string(const Path& file, std::string_view section,
                                       std::string_view key) {
  std::optional<std::string> content = load(file);
  if (!content) return std::nullopt;
  key = trim(key);
  std::optional<std::string> found;
  for_each_entry(*content, section, [&](std::string_view name, std::string_view value) {
    if (!equals_ignore_case(name, key)) return true;
    found = std::string(unquote(value));
    return false;
  });
  return found;
}

std::string get_string(const Path& file, std::string_view section, std::string_view key,
                       std::string_view def, std::size_t buffer_size) {
  std::optional<std::string> value = find_string(file, section, key);
  std::string_view result = value ? std::string_view(*value) : ini_text::trim_right(def);
  if (buffer_size > 0) result = text::utf8_cut(result, buffer_size - 1);
  return std::string(result);
}

int32_t get_int(const Path& file, std::string_view section, std::string_view key, int32_t def) {
  std::optional<std::string> value = find_string(file, section, key);
  return value ? int_value(*value) : def;
}

int32_t int_value(std::string_view value) {
  std::string_view text = ini_text::trim_left(value);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Unsigned arithmetic wraps like the Windows conversion and has no undefined
  // overflow.
  uint32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10u + static_cast<uint32_t>(c - '0');
  }
  if (negative) number = 0u - number;
  return static_cast<int32_t>(number);
}

std::vector<std::pair<std::string, std::string>> get_section(const Path& file,
                                                             std::string_view section) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string> content = load(file);
  if (!content) return entries;
  for_each_entry(*content, section, [&](std::string_view name, std::string_view value) {
    if (name.empty()) return true;
    for (const auto& entry : entries)
      if (equals_ignore_case(entry.first, name)) return true;
    entries.emplace_back(std::string(name), std::string(unquote(value)));
    return true;
  });
  return entries;
}

std::vector<std::string> section_names(const Path& file) {
  std::vector<std::string> names;
  std::optional<std::string> content = load(file);
  if (!content) return names;
  ini_text::LineReader reader(ini_text::strip_bom(*content));
  std::string_view line;
  while (reader.next(line)) {
    ParsedLine parsed = classify(line);
    // Every header counts, a second one of a name too, as the Windows call
    // lists them.
    if (parsed.kind == LineKind::kSection && !parsed.name.empty()) names.emplace_back(parsed.name);
  }
  return names;
}

std::vector<std::string> key_names(const Path& file, std::string_view section) {
  std::vector<std::string> names;
  for (auto& entry : get_section(file, section)) names.push_back(std::move(entry.first));
  return names;
}

// ---- Writing ----------------------------------------------------------------

bool write_string(const Path& file, std::string_view section, std::string_view key,
                  std::string_view value) {
  section = trim(section);
  key = trim(key);
  if (!valid_section(section) || !valid_key(key) || !valid_value(value)) return false;
  return run_edit(file, [&](Document& doc) {
    std::vector<Span> spans = spans_of(doc, section);
    std::string entry = std::string(key) + "=" + std::string(value);
    if (spans.empty()) {
      append_section(doc, section, {entry});
      return true;
    }
    // The first section of the name is the one a read searches: the entry
    // that a read would find is replaced in place, or the new one goes there.
    const Span& span = spans.front();
    for (size_t i = span.header + 1; i < span.end; ++i) {
      ParsedLine parsed = classify(doc.lines[i]);
      if (parsed.kind != LineKind::kEntry || !equals_ignore_case(parsed.name, key)) continue;
      std::string line = replaced_value(doc.lines[i], value);
      if (line == doc.lines[i]) return false;
      doc.lines[i] = std::move(line);
      return true;
    }
    size_t at = insertion_point(doc, span);
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    return true;
  });
}

bool delete_key(const Path& file, std::string_view section, std::string_view key) {
  key = trim(key);
  if (file.empty()) return false;
  // Deleting from a file that does not exist leaves nothing to do; the file is
  // not created for it.
  if (!paths::find_case_insensitive(file)) return true;
  return run_edit(file, [&](Document& doc) {
    std::vector<Span> spans = spans_of(doc, section);
    if (spans.empty()) return false;
    // In the first section of the name, the one a read searches, every
    // duplicate goes, or the next one would surface as the key's value.
    const Span& span = spans.front();
    bool changed = false;
    for (size_t i = span.end; i-- > span.header + 1;) {
      ParsedLine parsed = classify(doc.lines[i]);
      if (parsed.kind == LineKind::kEntry && equals_ignore_case(parsed.name, key)) {
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
      }
    }
    return changed;
  });
}

bool delete_section(const Path& file, std::string_view section) {
  if (file.empty()) return false;
  if (!paths::find_case_insensitive(file)) return true;
  return run_edit(file, [&](Document& doc) {
    std::vector<Span> spans = spans_of(doc, section);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(span->header),
                      doc.lines.begin() + static_cast<std::ptrdiff_t>(span->end));
    return !spans.empty();
  });
}

bool write_section(const Path& file, std::string_view section,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
  section = trim(section);
  if (!valid_section(section)) return false;
  std::vector<std::string> body;
  for (const auto& [key, value] : entries) {
    std::string_view name = trim(key);
    if (!valid_key(name) || !valid_value(value)) return false;
    body.push_back(std::string(name) + "=" + value);
  }
  return run_edit(file, [&](Document& doc) {
    std::vector<Span> spans = spans_of(doc, section);
    if (spans.empty()) {
      append_section(doc, section, body);
      return true;
    }
    // Later sections of the same name go entirely; the first keeps its header
    // line and gets the new body, with the blank line before a following
    // section kept.
    for (size_t s = spans.size(); s-- > 1;)
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(spans[s].header),
                      doc.lines.begin() + static_cast<std::ptrdiff_t>(spans[s].end));
    const Span& first = spans.front();
    const size_t end = first.end;
    std::vector<std::string> replacement = body;
    bool followed = end < doc.lines.size();
    if (followed) replacement.emplace_back();
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(first.header + 1),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(first.header + 1),
                     replacement.begin(), replacement.end());
    return true;
  });
}

}  // namespace zep::profile
