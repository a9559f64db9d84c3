// The device form of a remote address: the marks the model file gives, the
// sub-address kept or dropped, the PIN dropped, other characters as "_".
#include <gtest/gtest.h>

#include <string>

#include "device_dial_form.h"

namespace {

namespace q = zep::quorrel;

TEST(DeviceDialForm, AddressesBecomeWhatTheDeviceDials) {
  struct Case {
    const char* address;
    q::DialMarks marks;
    bool keeps_sub_address;
    const char* form;
  };
  const q::DialMarks standard{};
  const Case cases[] = {
      {"03-1234s56P789N0", standard, false, "03_12340"},
      {"03-1234s56P789N0", standard, true, "03_1234_560"},
      // A PIN without its end mark takes the rest of the address.
      {"0312P99", standard, false, "0312"},
      {"0312P99", standard, true, "0312"},
      // A sub-address runs to the end when no PIN follows; its letters go "_".
      {"0312s5a#", standard, true, "0312_5_#"},
      {"0312s5a#", standard, false, "0312"},
      {"*21#+81 3", standard, false, "*21#_81_3"},
      {"", standard, true, ""},
      // Other marks; marks that are equal: the walk still moves on.
      {"03x12y4z5", {'x', 'y', 'z'}, true, "03_125"},
      {"03x12x4", {'x', 'x', 'x'}, false, "03"},
      {"mail@example.com", standard, false, "________________"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string form = q::device_dial_form(c.address, c.marks, c.keeps_sub_address);
    EXPECT_EQ(form, c.form);
    EXPECT_LE(form.size(), std::string(c.address).size());
  }
}

}  // namespace
