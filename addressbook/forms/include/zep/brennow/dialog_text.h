// Small text helpers of the entry and group dialogs: a label as a Qt text,
// and the trim of blanks (only the blank, not tabs or other white space)
// that the dialogs apply to names and numbers before they store or list them.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "zep/addressbook/services.h"

namespace zep::brennow {

inline QString label_qtext(int number) {
  return QString::fromStdString(addressbook::GetLabelName(number));
}

inline std::string trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace zep::brennow
