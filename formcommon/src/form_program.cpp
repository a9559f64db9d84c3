// The running form program's names (see form_program.h).
#include "zep/form/form_program.h"

#include "zep/paths.h"

namespace zep::form {

namespace {

FormProgram g_program = FormProgram::journal();
std::filesystem::path g_program_folder;

}  // namespace

FormProgram FormProgram::journal() {
  return {.name = "Ravelle", .trace_file = "Ravelle.log", .label_file = "Language_Log.ini",
          .label_section = "RavelleLabelName", .missing_label = "", .trim_label_ends = false,
          .caption_label = "FormCaption", .message_caption = "Message5"};
}

FormProgram FormProgram::send_program() {
  return {.name = "Tollan", .trace_file = "Tollan.log", .label_file = "Language.ini",
          .label_section = "NorbelLabelName", .missing_label = "LOSS", .trim_label_ends = true,
          .caption_label = "FormCaption", .message_caption = "FormCaption"};
}

// The address book has no label file of its own: its texts are a section of
// the cover-sheet editor's file, label n under the key "name" 1000 + n.
FormProgram FormProgram::address_book() {
  return {.name = "Brennow", .trace_file = "Brennow.log", .label_file = "VessikLabel.ini",
          .label_section = "PhoneLabelName", .missing_label = "", .trim_label_ends = true,
          .caption_label = "name1000", .message_caption = "name1000"};
}

// The cover-sheet editor's labels share the address book's file: label n is
// the key "name" 300 + n of its own section, label 1 its caption.
FormProgram FormProgram::cover_sheet_editor() {
  return {.name = "Vessik", .trace_file = "Vessik.log", .label_file = "VessikLabel.ini",
          .label_section = "VessikLabelName", .missing_label = "", .trim_label_ends = true,
          .caption_label = "name301", .message_caption = "name301"};
}

void set_form_program(const FormProgram& program) { g_program = program; }
const FormProgram& form_program() { return g_program; }

std::filesystem::path program_folder() {
  if (!g_program_folder.empty()) return g_program_folder;
  return zep::paths::program_path().parent_path();
}

void set_program_folder(const std::filesystem::path& folder) { g_program_folder = folder; }

std::string command_line_argument(int argc, char** argv) {
  std::string argument;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument += ' ';
    argument += argv[i];
  }
  return argument;
}

}  // namespace zep::form
