// The files Wyvel reads from its Directory Path: Debug.cfg (mail texts, trap
// address) and the shipped ifax.ini as the product identification reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug_cfg.h"
#include "device_capability.h"
#include "temp_root.h"
#include "zep/profile.h"

namespace {

// Reads the same folder three times: before Debug.cfg exists, with overlong values, and after the
// file is rewritten.
TEST(DebugCfg, ValuesAreReadAndCutAtTheirFieldsAndAnAbsentFileGivesEmptyTexts) {
  zep::testing::TempRoot root;
  const std::string folder = (root / "bin").string();
  EXPECT_EQ(zep::wyvel::read_debug_cfg(folder).subject, "");

  const std::string long_subject(300, 's');
  // Both outer values overrun their fields: 300 characters of subject keep 259, and the 38 of the
  // address keep 31, ending in "thirty.on".
  root.write("bin/Debug.cfg", "[DEBUG]\nSUBJECT=" + long_subject + "\nTEXT=Fax from the office\n" +
                                  "IPADDRESS=192.0.2.200.more.than.thirty.one.chars\n");
  const zep::wyvel::DebugCfg cfg = zep::wyvel::read_debug_cfg(folder);
  EXPECT_EQ(cfg.subject, long_subject.substr(0, 259));
  EXPECT_EQ(cfg.text, "Fax from the office");
  EXPECT_EQ(cfg.ip_address.size(), 31u);

  // Read at each use: a changed file applies at the next read.
  root.write("bin/Debug.cfg", "[DEBUG]\nTEXT=changed\n");
  const zep::wyvel::DebugCfg changed = zep::wyvel::read_debug_cfg(folder);
  // Keys gone from the rewritten file must come back empty, not with the values of the earlier
  // read.
  EXPECT_EQ(changed.subject, "");
  EXPECT_EQ(changed.text, "changed");
  EXPECT_EQ(changed.ip_address, "");
}

TEST(ShippedIfaxIni, IdentifiesProductsAndHoldsTheDefaultObjects) {
  // This is the file in the source tree, so editing its product or object entries can break these
  // expectations.
  const std::string ini = std::string(ZEP_SOURCE_DIR) + "/dist/bin/ifax.ini";
  struct Case {
    const char* greeting;
    bool found;
    const char* product;
  };
  // The first greeting also contains the second's "TULK", yet must give the more specific product.
  const Case cases[] = {
      {"220 relay ESMTP TULK FAX 300 ready", true, "TULK FAX 300"},
      {"220 relay ESMTP TULK ready", true, "TULK Internet FAX"},
      {"220 some other mail server", false, ""},
  };
  for (const Case& c : cases) {
    // Zeroed for each case, so a name found earlier can't show up in the unmatched one.
    FaxCtrl_DevCap cap{};
    EXPECT_EQ(zep::wyvel::IdentifyProductByGreeting(ini, c.greeting, &cap), c.found) << c.greeting;
    EXPECT_STREQ(cap.product_name, c.product) << c.greeting;
  }
  EXPECT_EQ(zep::profile::get_string(ini, "Header", "X-Mailer", ""), "Internet FAX, TULK");
  EXPECT_EQ(zep::profile::get_string(ini, "OID", "TrapOID", ""), "1.3.6.1.4.1.258.402.1.2.2.1.2");
}

}  // namespace
