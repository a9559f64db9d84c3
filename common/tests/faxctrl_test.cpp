// The driver records' size helpers: what a caller allocates and what a
// driver copies, for the counts at and around their limits.
#include <gtest/gtest.h>

#include "zep/faxctrl.h"

namespace {

TEST(FaxCtrlRecords, SizesOfTheVariableRecords) {
  struct Case {
    int32_t count;
    std::size_t devparam, devparam_copy, senddata, senddata_copy;
  } cases[] = {
      {0, 272, 528, 1380, 1508},      // a copy takes at least one parameter or destination
      {1, 528, 528, 1380 + 128, 1508},
      {8, 2320, 2320, 2404, 2404},
      {32, 8464, 8464, 5476, 5476},
      {-1, 0, 528, 0, 1508},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    if (c.count >= 0) {
      EXPECT_EQ(faxctrl_devparam_size(c.count), c.devparam);
      EXPECT_EQ(faxctrl_senddata_size(c.count), c.senddata);
    }
    EXPECT_EQ(faxctrl_devparam_copy_size(c.count), c.devparam_copy);
    EXPECT_EQ(faxctrl_senddata_copy_size(c.count), c.senddata_copy);
  }
  EXPECT_EQ(faxctrl_devparam_copy_size(40), sizeof(FaxCtrl_DevParam)) << "never past the 32 parameters";
  EXPECT_EQ(faxctrl_routing_size(100), 1128u);
  EXPECT_EQ(faxctrl_routing_block_size(100), 1132u);
  EXPECT_EQ(faxctrl_routing_block_size(-5), 1032u);
}

}  // namespace
