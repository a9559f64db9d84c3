// The message boxes of an editor run in a helper process: each box is printed
// on standard output ("box <caption>|<text>", line breaks as '|') for the test
// to read; the unsaved-change question is answered Yes, every other box takes
// its default; no folder is chosen.
#pragma once

#include <iostream>
#include <string>

#include "zep/form/dialogs.h"

namespace zep::vessik::testing {

class PrintedBoxes : public zep::form::Dialogs {
 public:
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    std::string text = request.text;
    for (char& c : text)
      if (c == '\n') c = '|';
    std::cout << "box " << request.caption << "|" << text << std::endl;
    return request.buttons == zep::form::MessageButtons::YesNoCancel ? zep::form::MessageAnswer::Yes
                                                                     : zep::form::default_answer(request);
  }
  bool choose_folder(QWidget*, const std::string&, const std::string&, const std::string&,
                     std::string&) override {
    return false;
  }
};

}  // namespace zep::vessik::testing
