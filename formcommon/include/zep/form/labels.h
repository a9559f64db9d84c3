// Label texts: every caption, label and message text of a form program is a
// key of one section of its label file in the Directory Path. A LabelFile
// names the file, the section and what a missing key reads as; the running
// program's own is program_labels(). Nothing is cached: a call reads the file.
#pragma once

#include <string>
#include <string_view>

namespace zep::form {

struct LabelFile {
  std::string file;           // full path
  std::string section;
  std::string missing_text;   // answered for a missing key, section or file
  bool trim_ends = false;     // remove trailing blanks as well as leading ones

  std::string text(std::string_view key) const;
};

// The running program's label file (form_program() in GetLabelFilePath()).
LabelFile program_labels();

// The running program's label text of `key` (GetLabelText / GetLanguageText).
std::string GetLabelText(std::string_view key);

}  // namespace zep::form
