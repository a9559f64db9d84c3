// Which form program is running: the few names that differ between the four
// form programs (journal, send program, address book, cover-sheet editor)
// while the procedures of formcommon stay one copy.
//
// Each program's main() calls set_form_program() once before anything else
// of formcommon; every procedure then reads it. Tests set it as the program
// under test would. Not thread-safe: set it before other threads start.
#pragma once

#include <filesystem>
#include <string>

namespace zep::form {

struct FormProgram {
  std::string name;              // program file name without folder: "Ravelle"
  std::string trace_file;        // trace log in the Debug Log Path: "Ravelle.log"
  std::string label_file;        // label file in the Directory Path: "Language_Log.ini"
  std::string label_section;     // "RavelleLabelName"
  std::string missing_label;     // text of a missing label key ("" or "LOSS")
  bool trim_label_ends = false;  // the send program's labels lose trailing blanks too
  std::string caption_label;     // label key of the main window's caption
  std::string message_caption;   // label key of database message boxes' title

  // The journal, the send program, the address book and the cover-sheet
  // editor.
  static FormProgram journal();
  static FormProgram send_program();
  static FormProgram address_book();
  static FormProgram cover_sheet_editor();
};

void set_form_program(const FormProgram& program);
const FormProgram& form_program();

// The folder of the program file: where BravCtrl.cfg lies and where every
// settings chain falls back to. Normally the running program's folder;
// set_program_folder() stands a test or the screen renderer in a folder of
// its own (an empty path returns to the running program's folder).
std::filesystem::path program_folder();

// A form program's command-line argument: argv[1..] joined by single blanks.
std::string command_line_argument(int argc, char** argv);
void set_program_folder(const std::filesystem::path& folder);

}  // namespace zep::form
