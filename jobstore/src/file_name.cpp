// Save-file names from templates (see file_name.h).
//
// One attempt expands the whole template; attempts repeat while the candidate
// path exists. Two numbers live for one call:
//   i  the counter value that fills the tokens $1N..$9N; raised after a failed
//      attempt in which a counter token took it;
//   j  the suffix number: raised at the start of every attempt, set back to 0
//      when a counter token takes i. From j = 2 on the name carries "(j)".
// So a template without a counter gives name, name(2), name(3), ...; with $3N
// it gives 000, 001, ... 999 and then 999(2), 999(3), ...
#include "file_name.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "data_folder_files.h"
#include "zep/text.h"

namespace zep::smarel {
namespace {

// Reads the two-digit field at `pos`: its leading decimal digits, 0 when none.
int two_digit_field(std::string_view text, std::size_t pos) {
  int value = 0;
  for (std::size_t k = pos; k < pos + 2 && k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') break;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

std::tm current_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

std::string two_digits(int value) {
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%02d", value);
  return buffer.data();
}

// The state of one expansion: the name so far, and whether a "-" may follow
// (only directly after a token that appended text).
struct Expansion {
  std::string name;
  bool dash_allowed = false;

  void token(std::string_view value) {
    if (value.empty()) return;  // an empty value changes nothing
    name += value;
    dash_allowed = true;
  }
  void literal(char c) {
    if (c != '-' || dash_allowed) name += c;
    dash_allowed = false;
  }
};

// 10 to the power n, for n from 1 to 9 (fits 32 bits).
long long power_of_ten(int n) {
  long long value = 1;
  for (int k = 0; k < n; ++k) value *= 10;
  return value;
}

struct Counters {
  long long i = 0;
  long long j = 0;
};

// One pass over the template.
std::string expand(const FileNameRequest& request, const std::tm& time, Counters& counters) {
  Expansion out;
  const std::string_view t = request.name_template;
  auto at = [&](std::size_t pos, std::string_view token) { return t.substr(pos, token.size()) == token; };
  std::size_t pos = 0;
  while (pos < t.size()) {
    if (t[pos] == '$') {
      struct Token {
        std::string_view text;
        std::string value;
      };
      // Tried in this order at each position, with exact case.
      const std::array<Token, 11> tokens = {{
          {"$YYYY", [&] {
             std::array<char, 16> year{};
             std::snprintf(year.data(), year.size(), "%04d", time.tm_year + 1900);
             return std::string(year.data());
           }()},
          {"$YY", two_digits((time.tm_year + 1900) % 100)},
          {"$MM", two_digits(time.tm_mon + 1)},
          {"$DD", two_digits(time.tm_mday)},
          {"$hh", two_digits(time.tm_hour)},
          {"$mm", two_digits(time.tm_min)},
          {"$ss", two_digits(time.tm_sec)},
          {"$PC", std::string(request.computer)},
          {"$DV", std::string(request.device)},
          {"$ID", std::string(request.remote)},
          {"$FAX", std::string(request.fax_number)},
      }};
      bool matched = false;
      for (const Token& token : tokens) {
        if (at(pos, token.text)) {
          out.token(token.value);
          pos += token.text.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
      // Counter token $nN, n from 1 to 9.
      if (pos + 2 < t.size() && t[pos + 1] >= '1' && t[pos + 1] <= '9' && t[pos + 2] == 'N') {
        const int n = t[pos + 1] - '0';
        const long long limit = power_of_ten(n);
        std::array<char, 32> digits{};
        if (counters.i < limit) {
          std::snprintf(digits.data(), digits.size(), "%0*lld", n, counters.i);
          counters.j = 0;
        } else {
          std::snprintf(digits.data(), digits.size(), "%lld", limit - 1);
        }
        out.token(digits.data());
        pos += 3;
        continue;
      }
    }
    out.literal(t[pos]);
    ++pos;
  }
  if (!out.name.empty() && out.name.back() == '-') out.name.pop_back();
  return out.name;
}

bool path_exists(const std::string& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::tm parse_entry_time(std::string_view text) {
  std::tm time{};
  time.tm_year = 2000 + two_digit_field(text, 0) - 1900;
  time.tm_mon = two_digit_field(text, 3) - 1;
  time.tm_mday = two_digit_field(text, 6);
  time.tm_hour = two_digit_field(text, 9);
  time.tm_min = two_digit_field(text, 12);
  time.tm_sec = two_digit_field(text, 15);
  return time;
}

std::string replace_invalid_chars(std::string_view name, std::string_view invalid,
                                  std::string_view replacement) {
  const std::string_view with = replacement.substr(0, text::utf8_char_length(replacement, 0));
  // A replacement that is itself a separator would defeat the point.
  const bool usable = !with.empty() && with != "/";
  std::string out;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t length = text::utf8_char_length(name, pos);
    const std::string_view c = name.substr(pos, length);
    bool bad = c == "/";
    for (std::size_t k = 0; !bad && k < invalid.size();) {
      const std::size_t invalid_length = text::utf8_char_length(invalid, k);
      bad = invalid.substr(k, invalid_length) == c;
      k += invalid_length;
    }
    if (!bad) {
      out += c;
    } else if (usable) {
      out += with;
    } else if (with.empty()) {
      break;  // an empty replacement ends the name here
    } else {
      out += '_';
    }
    pos += length;
  }
  return out;
}

std::string make_file_name(const FileNameRequest& request) {
  // The time is fixed once for every attempt.
  const std::tm time = request.time_text && !request.time_text->empty()
                           ? parse_entry_time(*request.time_text)
                           : current_local_time();
  Counters counters;
  std::string name;
  for (int attempt = 1;; ++attempt) {
    ++counters.j;
    const std::string base =
        replace_invalid_chars(expand(request, time, counters), request.invalid_chars, request.replacement);
    if (request.folder.empty()) return std::string(text::utf8_cut(base, kMaxFileNameBytes));

    std::string suffix;
    if (counters.j >= 2) suffix = "(" + std::to_string(counters.j) + ")";
    if (!request.extension.empty()) suffix += "." + std::string(request.extension);
    // Cut the expansion, never the suffix, so that every attempt stays apart.
    const std::size_t room = suffix.size() < kMaxFileNameBytes ? kMaxFileNameBytes - suffix.size() : 0;
    name = std::string(text::utf8_cut(base, room)) + suffix;
    name = std::string(text::utf8_cut(name, kMaxFileNameBytes));

    if (!path_exists(child_path(request.folder, name)) || attempt >= kMaxNameAttempts) return name;
    if (counters.j == 0) ++counters.i;  // a counter token took i in this attempt
  }
}

}  // namespace zep::smarel
