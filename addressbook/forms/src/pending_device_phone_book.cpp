// Stand-in until the device phone-book dialog lands: fetches nothing.
#include "zep/brennow/form_launch.h"

namespace zep::brennow {
void ShowDevicePhoneBook(QWidget*) {}
void UpdatePersonalData(const std::string&, const std::string&, const std::string&) {}
}  // namespace zep::brennow
