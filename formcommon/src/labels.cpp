// Label texts of the form programs (see labels.h).
#include "zep/form/labels.h"

#include "zep/form/form_program.h"
#include "zep/form/settings_paths.h"

namespace zep::form {

// A key that is not found yields missing_text, which is trimmed like any other value. Only
// trailing spaces go; tabs and leading blanks stay.
std::string LabelFile::text(std::string_view key) const {
  std::string value = GetIniString(section, key, file, missing_text);
  if (trim_ends)
    while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// Built anew at each call from the current program description, with nothing cached here.
LabelFile program_labels() {
  const FormProgram& program = form_program();
  return {.file = GetLabelFilePath(), .section = program.label_section,
          .missing_text = program.missing_label, .trim_ends = program.trim_label_ends};
}

std::string GetLabelText(std::string_view key) { return program_labels().text(key); }

}  // namespace zep::form
