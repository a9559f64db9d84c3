// brennow_export_runner <program folder> <target file>: runs the address
// book's export command as a process of its own, in the suite root that the
// environment names (ZEP_ROOT and the registry files), offscreen, with the
// save chooser answering <target file>. The export tests kill it part-way.
#include <QApplication>

#include <cstdlib>
#include <string>

#include "zep/brennow/form_launch.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"

namespace {

class ChooserAnswer : public zep::form::Dialogs {
 public:
  explicit ChooserAnswer(std::string target) : target_(std::move(target)) {}
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    return zep::form::default_answer(request);
  }
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&,
                     std::string&) override {
    return false;
  }
  bool choose_file(zep::form::FileChoice, const zep::form::FileChoiceRequest&,
                   std::string& chosen) override {
    chosen = target_;
    return true;
  }

 private:
  std::string target_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  zep::form::set_form_program(zep::form::FormProgram::address_book());
  zep::form::set_program_folder(argv[1]);
  ChooserAnswer answer(argv[2]);
  zep::form::set_dialogs(&answer);
  zep::brennow::ExportEntries(nullptr);
  zep::form::set_dialogs(nullptr);
  return 0;
}
