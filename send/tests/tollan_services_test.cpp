// The send program's services as the panel and the send pipeline call them:
// option settings and the scheduler's values, folders, the device registry's
// state and capabilities, fax-number comparison, labels and boxes, the
// free-space check through the real Pixmont.so, byte-limited text, the dial
// string with its PIN, device names and checks, and the paper and
// resolution fitting on real pages through ImagingControl.so and Pixmont.so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "offscreen_app.h"
#include "zep/files.h"
#include "tollan_world.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/job_entry.h"
#include "zep/tollan/paper_fitting.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace {

using namespace zep::tollan;
using namespace zep::tollan::testing;

class Services : public TollanWorld {};

TEST_F(Services, OptionsLoadWithTheirDefaultsAndSaveAsDecimalText) {
  // The scheduler's notice switch comes from its BravCtrl.cfg section and is
  // written into Hestor.cfg.
  root_.temp().write("zep/BravCtrl.cfg", std::string("[initialization]\nzep_subkey=ZepDefaults\n"
                                                     "[ZepDefaults]\nSend Result Notice=2\n"));
  LoadOptionSettings();
  EXPECT_EQ(program_state().g_nSendResultNotice, 2);
  EXPECT_EQ(zep::profile::get_int(root_.settings() / "Hestor.cfg", "ZEP Control", "Send Result Notice", -1), 2);
  EXPECT_EQ(zep::profile::get_int(root_.settings() / "Hestor.cfg", "ZEP Control", "Receive Notice", -1), 0);
  const ProgramState& s = program_state();
  EXPECT_EQ(s.g_nResolution, 0);
  EXPECT_EQ(s.g_nQuality, 1);
  EXPECT_EQ(s.g_nCoverMsg, 1);
  EXPECT_EQ(s.g_bSendingFax, 1);
  EXPECT_EQ(s.g_bSendCheckMessage, 0);
  EXPECT_EQ(s.g_strOptionCoverSheetName, "Quick.Kqt");
  EXPECT_EQ(s.g_strResolutionText, "Kaizoudo0");
  // A value Hestor.cfg holds is taken as it is.
  zep::profile::write_string(root_.settings() / "Hestor.cfg", "ZEP Control", "Send Result Notice", "1");
  EXPECT_EQ(ReadSchedulerCfgInt("ZEP Control", "Send Result Notice"), 1);

  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"Resolution", "2"}, {"Quality", "0"}, {"SendingFax", "0"}, {"CoverSheetFileName", "  Cover A.kqt "}})
    root_.set("Option", key, value);
  LoadOptionSettings();
  EXPECT_EQ(s.g_strResolutionText, "Kaizoudo3");
  EXPECT_EQ(s.g_strOptionCoverSheetName, "Cover A.kqt");
  program_state().g_strCoverSheetName = "Other.kqt";
  program_state().g_bSendCheckMessage = 1;
  SaveOptionSettings();
  const auto option = [&](const char* key) {
    return zep::profile::get_string(root_.norbel(), "Option", key, "-");
  };
  EXPECT_EQ(option("CoverSheetFileName"), "Other.kqt");
  EXPECT_EQ(option("SendCheckMessage"), "1");
  EXPECT_EQ(option("Resolution"), "2");
}

TEST_F(Services, ResolutionLabelsSkipTheKeyWithTheDigitTwo) {
  const std::pair<int, const char*> cases[] = {{0, "Kaizoudo0"}, {1, "Kaizoudo1"}, {2, "Kaizoudo3"},
                                               {5, "Kaizoudo6"}};
  for (const auto& [code, key] : cases) EXPECT_EQ(resolution_label_key(code), key);
}

TEST_F(Services, FoldersAndTheFaxDataPathWrittenBackFromTheRegistry) {
  EXPECT_EQ(GetCoverSheetFolderPath(), (root_.settings() / "common").string());
  root_.set("Configuration", "CoverSheet Folder", "sheets");
  EXPECT_EQ(GetCoverSheetFolderPath(), (root_.settings() / "sheets").string());
  EXPECT_EQ(GetFaxDocumentPath(), root_.fax_document().string());
  // No "Fax Data Path" in Norbel.cfg: the registry's, written there.
  EXPECT_EQ(GetFaxDataPath(), root_.faxdata().string());
  EXPECT_EQ(zep::profile::get_string(root_.norbel(), "Configuration", "Fax Data Path", ""),
            root_.faxdata().string());
  program_state().g_CountryCode = 81;
  SetSortFieldName();
  EXPECT_EQ(program_state().g_strSortField, "kananame");
  program_state().g_CountryCode = 1;
  SetSortFieldName();
  EXPECT_EQ(program_state().g_strSortField, "name");
}

TEST_F(Services, DeviceInfoAndCapabilities) {
  // No device registered: every resolution offered, no paper.
  EXPECT_FALSE(GetDeviceCapability());
  for (int16_t flag : program_state().g_DeviceCapability.Resolution) EXPECT_EQ(flag, 1);
  EXPECT_EQ(GetDeviceCount(), 0);

  root_.temp().write("faxdata/dev.ini",
                     "[Configuration]\nRegisteredDevices=3\nDevice=2\n"
                     "[Device01]\nType=1\nPriority=0\nStatus=1\nPort=10.0.0.5\nPaperSize=24\nResolution=65\n"
                     "[Device02]\nType=99\nPriority=1\nResolution=4096\nPaperSize=32\n"
                     "[Device03]\nType=0\nPriority=1\nPort=LPT1\nResolution=2\n");
  EXPECT_TRUE(GetDeviceCapability());
  const DeviceCapability& caps = program_state().g_DeviceCapability;
  EXPECT_EQ(std::vector<int16_t>(caps.Resolution, caps.Resolution + 6), (std::vector<int16_t>{1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(std::vector<int16_t>(caps.Paper, caps.Paper + 3), (std::vector<int16_t>{1, 1, 0}));
  EXPECT_EQ(GetDeviceCount(), 2);

  std::string section = "Device01";
  GetDeviceInfo(section);
  const DeviceInfo& info = program_state().g_DeviceInfo;
  EXPECT_EQ(info.Status, 1);
  EXPECT_EQ(info.StatusText, "DeviceStatus1");
  EXPECT_EQ(info.Port, "10.0.0.5");
  EXPECT_EQ(info.PaperSizeText, "Size0, Size1");
  EXPECT_EQ(info.ResolutionText, "Kaizoudo0, \r\nKaizoudo4");
  // "Device00": the first device of Priority 1 that is no free section; a
  // section without "Status" is disconnected (2).
  section = kNoDevice;
  GetDeviceInfo(section);
  EXPECT_EQ(section, "Device03");
  EXPECT_EQ(info.Status, 2);
  EXPECT_EQ(info.ResolutionText, "Kaizoudo1");
  root_.device("Device03", "Priority", "0");
  section = kNoDevice;
  GetDeviceInfo(section);
  EXPECT_EQ(info.Status, -1);
  EXPECT_EQ(info.Port, "");
  EXPECT_EQ(info.ResolutionText, "");
}

TEST_F(Services, FaxNumbersCompareWithoutHyphensAndCommas) {
  EXPECT_TRUE(CompareFaxNumbers("1-2,3", "123"));
  EXPECT_TRUE(CompareFaxNumbers("03 1234", "03 12-34"));
  EXPECT_FALSE(CompareFaxNumbers("031234", "03 1234"));
  EXPECT_FALSE(CompareFaxNumbers("123", "124"));
}

TEST_F(Services, LabelsAreTheirKeysAndMissingOnesReadLoss) {
  EXPECT_EQ(GetLanguageText("Message50"), "Message50");
  EXPECT_EQ(GetLanguageText("NoSuchKey"), "LOSS");
  EXPECT_EQ(GetLanguageText("DefaultSubject"), "");
}

TEST_F(Services, FreeSpaceByItsLimitKeyAndTheFolderFound) {
  struct Case {
    const char* limit;  // FreeSpace<n> text, "" for none
    int number;
    std::string folder;
    bool ok;
    const char* box;
  };
  const std::string here = root_.settings().string();
  const Case cases[] = {
      {"", 0, here, true, nullptr},                   // 1000 KB free: yes
      {"2000000000", 0, here, false, "MessageCaption13|Message59"},
      {"2000000000", 3, here, false, "MessageCaption13|Message63"},
      {"1", 3, "\\\\nohost\\share", false, "MessageCaption9|Message60"},
  };
  for (const Case& c : cases) {
    root_.write_settings(c.limit[0] == '\0' ? "" : std::string("[Configuration]\nFreeSpace") +
                                                       std::to_string(c.number) + "=" + c.limit + "\n");
    zep::profile::delete_key(root_.norbel(), "Configuration", "FreeSpace" + std::to_string(c.number));
    if (c.limit[0] != '\0') root_.set("Configuration", "FreeSpace" + std::to_string(c.number), c.limit);
    boxes_.boxes.clear();
    EXPECT_EQ(CheckFreeSpace(c.folder, c.number), c.ok) << c.folder << " " << c.limit;
    EXPECT_EQ(boxes_.boxes, c.box == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.box});
  }
}

TEST_F(Services, TextRoutines) {
  const std::pair<const char*, const char*> rounding[] = {
      {"12.5", "13"}, {"12.4", "12"}, {"12", "12"}, {"12.", "12"}, {"9.9", "10"}};
  for (const auto& [text, rounded] : rounding) EXPECT_EQ(RoundNumberText(text), rounded) << text;
  EXPECT_EQ(LeftByteCount("日本", 3), "日");
  EXPECT_EQ(LeftByteCount("ab日", 4), "ab");
  EXPECT_EQ(LeftByteCount("abc", 5), "abc");
}

TEST_F(Services, ASecondUndoChangesNothing) {
  QLineEdit box;
  box.setText("ab");
  box.insert("c");
  box.selectAll();
  box.insert("z");  // a second step of the box's own undo history
  EditUndo(&box);
  EXPECT_EQ(box.text(), "abc");
  EditUndo(&box);
  EXPECT_EQ(box.text(), "abc");
  EXPECT_EQ(EditGetTextLength(&box), 3);
}

TEST_F(Services, ReadOnlyMarkOnAJobImage) {
  const fs::path image = root_.faxdata() / "S_TMP00001.tif";
  EXPECT_FALSE(SetFileAttributeChecked(image.string(), 1));  // no such file
  root_.temp().write("faxdata/S_TMP00001.tif", "x");
  EXPECT_FALSE(SetFileAttributeChecked(image.string(), 0));
  EXPECT_TRUE(SetFileAttributeChecked(image.string(), 1));
  EXPECT_TRUE(zep::files::is_read_only(image));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Services, DialStringsCarryThePinByItsMode) {
  root_.set("Environment", "localghassinno", "0");
  root_.set("Environment", "nhassinno", "010");
  EXPECT_EQ(GetDialPrefix("1"), "0");
  EXPECT_EQ(GetDialPrefix("3"), "010");
  EXPECT_EQ(GetDialPrefix("0"), "");
  EXPECT_EQ(GetDialPrefix("2"), "");
  struct Case {
    const char* pin_on;
    const char* mode;  // nullptr: key missing
    const char* dial;
  };
  const Case cases[] = {
      {"0", "1", "0312"},       {"1", nullptr, "P4711N0312"}, {"1", "1", "P4711N0312"},
      {"1", "2", "0312P4711N"}, {"1", "0", "0312"},           {"1", "7", "0312"},
  };
  root_.set("Environment", "PinCode", "4711");
  for (const Case& c : cases) {
    root_.set("Configuration", "PinCode", c.pin_on);
    zep::profile::delete_key(root_.norbel(), "Environment", "PinCodeflg");
    if (c.mode != nullptr) root_.set("Environment", "PinCodeflg", c.mode);
    EXPECT_EQ(AddPinCode("0312"), c.dial) << c.pin_on << " " << (c.mode ? c.mode : "none");
  }
  EXPECT_EQ(mask_pin("P4711N0312"), "P********N0312");
  EXPECT_EQ(mask_pin("0312P4711N"), "0312P********N");
  EXPECT_EQ(mask_pin("0312"), "0312");
}

TEST_F(Services, ThePinCheckOfADeviceFollowsTheSameDefault) {
  root_.temp().write("faxdata/dev.ini",
                     "[Device01]\nType=1\nSendOption=0\n[Device02]\nType=1\nSendOption=2\n[Device03]\nType=0\n");
  const std::string dev_ini = root_.dev_ini().string();
  root_.set("Configuration", "PinCode", "1");
  // "PinCodeflg" missing: the PIN is dialled, so a device that takes none is
  // refused.
  EXPECT_FALSE(CheckDeviceSendOption("Device01", dev_ini));
  EXPECT_TRUE(CheckDeviceSendOption("Device02", dev_ini));
  EXPECT_TRUE(CheckDeviceSendOption("Device03", dev_ini));
  root_.set("Environment", "PinCodeflg", "0");
  EXPECT_TRUE(CheckDeviceSendOption("Device01", dev_ini));
  root_.set("Configuration", "PinCode", "0");
  root_.set("Environment", "PinCodeflg", "1");
  EXPECT_TRUE(CheckDeviceSendOption("Device01", dev_ini));
}

TEST_F(Services, DeviceNamesResolveToTheDefaultOrPriority) {
  root_.temp().write("faxdata/dev.ini", "[Device01]\nType=1\n[Device02]\nType=99\n[Default]\nDeviceId=Device01\n");
  const auto item = [](const char* device) {
    Destination d;
    d.device = device;
    return WorkItem{d, 0};
  };
  std::vector<WorkItem> work;
  for (const char* device : {"Device01", "Device02", "Device07", "Rotation", "Default", "Priority"})
    work.push_back(item(device));
  ResolveDeviceNames(work);
  std::vector<std::string> devices;
  for (const WorkItem& item : work) devices.push_back(item.destination.device);
  EXPECT_EQ(devices, (std::vector<std::string>{"Device01", "Device01", "Device01", "Device01", "Device01", "Priority"}));
  root_.device("Default", "DeviceId", "");
  work = {item("Default")};
  ResolveDeviceNames(work);
  EXPECT_EQ(work[0].destination.device, "Priority");
}

TEST_F(Services, ServerVersionsMustMatch) {
  root_.temp().write("faxdata/dev.ini",
                     "[Configuration]\nVersion=3.1\n[Device01]\nType=2\nRemoteSharedDirectory=\\\\\\share\n"
                     "[Device02]\nType=1\n");
  EXPECT_TRUE(CheckServerVersion("Device02", root_.faxdata().string()));
  // A server share whose dev.ini says another version.
  root_.device("Device01", "RemoteSharedDirectory", "\\\\127.0.0.1\\FAX");
  root_.temp().write("net/127.0.0.1/FAX$/dev.ini", "[Configuration]\nVersion=3.0\n");
  EXPECT_FALSE(CheckServerVersion("Device01", root_.faxdata().string()));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption9|Message75"});
  root_.temp().write("net/127.0.0.1/FAX$/dev.ini", "[Configuration]\nVersion=3.1\n");
  EXPECT_TRUE(CheckServerVersion("Device01", root_.faxdata().string()));
}

// ---- Paper and resolution --------------------------------------------------

TEST(PaperTables, TheNeededPaperAndTheTurn) {
  struct Case {
    PageMeasure page;
    int paper;  // the send's index while turning
    bool turn;
    int needed;  // after the turn
  };
  const Case cases[] = {
      {{1728, 2200, 200, 200}, 0, false, 0},       // A4 portrait, exactly 8.64
      {{1729, 2200, 200, 200}, 0, false, 1},       // a pixel wider: B4
      {{2200, 1728, 200, 200}, 0, true, 0},        // A4 landscape: turned, fits A4
      {{3400, 2432, 200, 200}, 0, true, 2},        // A3 landscape: turned, needs A3
      {{2432, 3400, 200, 200}, 2, false, 2},
      {{2600, 3600, 200, 200}, 0, false, 3},       // wider than A3
      {{2000, 1000, 200, 200}, 1, false, 1},       // landscape that fits B4 stays
      {{2000, 1000, 200, 200}, 3, true, 0},        // no paper: every landscape page turns
      {{1728, 1100, 200, 100}, 0, false, 0},       // 8.64 x 11 inches at 200 x 100 dpi
      {{3456, 4400, 400, 400}, 0, false, 0},       // 8.64 inches at 400 dpi
  };
  for (const Case& c : cases) {
    EXPECT_EQ(must_turn(c.page, c.paper), c.turn) << c.page.width << "x" << c.page.height;
    const PageMeasure page = c.turn ? turned(c.page) : c.page;
    EXPECT_EQ(paper_index_needed(page), c.needed) << c.page.width << "x" << c.page.height;
  }
  const PageMeasure turned_page = turned({2200, 1728, 200, 100});
  EXPECT_EQ(turned_page.width, 1728);
  EXPECT_EQ(turned_page.x_dpi, 100);
  EXPECT_EQ(turned_page.y_dpi, 200);
}

TEST(PaperTables, PadShrinkOrKeepByThePaper) {
  using K = FitKind;
  struct Case {
    int paper;
    double inches;
    FitStep step;
  };
  const Case cases[] = {
      {0, 8.0, {K::Pad, 1728}},    {0, 8.64, {}},              {0, 9.0, {K::Shrink, 1728}},
      {1, 8.0, {K::Pad, 1728}},    {1, 8.64, {}},              {1, 9.0, {K::Pad, 2048}},
      {1, 10.24, {}},              {1, 11.0, {K::Shrink, 2048}},
      {2, 8.0, {K::Pad, 1728}},    {2, 10.0, {K::Pad, 2048}},  {2, 11.0, {K::Pad, 2432}},
      {2, 12.16, {}},              {2, 13.0, {K::Shrink, 2432}},
      {3, 5.0, {}},                {3, 20.0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_step(c.paper, c.inches), c.step) << c.paper << " " << c.inches;
  EXPECT_EQ(fitted_pixel_width(1728, 200), 1728);
  EXPECT_EQ(fitted_pixel_width(1728, 400), 3456);
  EXPECT_EQ(fitted_pixel_width(2048, 204), 2089);
}

TEST(PaperTables, ConversionCodesByResolutionAndQuality) {
  const int32_t quality0[] = {102, 100, 300, 200, 500, 700};
  const int32_t quality1[] = {402, 400, 600, 200, 500, 700};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(conversion_code(r, 0), quality0[r]);
    EXPECT_EQ(conversion_code(r, 1), quality1[r]);
  }
  EXPECT_EQ(conversion_code(6, 0), -1);
  EXPECT_EQ(conversion_code(-1, 1), -1);
  EXPECT_EQ(paper_bit(2), 32);
  EXPECT_EQ(resolution_bit(4), 2048);
}

class Fitting : public TollanWorld {
 protected:
  void SetUp() override {
    TollanWorld::SetUp();
    program_state().g_strCoverSheetPath = root_.cover_folder().string();
  }
  fs::path file(const char* name) const { return root_.cover_folder() / name; }
};

TEST_F(Fitting, TheSendsPaperIsTheWidestNeedAndTheSourceGoes) {
  write_pages(file("Resize.tif"), {{.width = 1728}, {.width = 3400, .height = 2432}, {.width = 2000, .height = 2600}});
  program_state().g_nTransmittingPaperSize = 0;
  EXPECT_TRUE(SetTransmittingPaperSize(file("Resize.tif").string(), 3));
  // Page 2 is turned (landscape, wider than A4) and then needs A3.
  EXPECT_EQ(program_state().g_nTransmittingPaperSize, 2);
  EXPECT_FALSE(fs::exists(file("Resize.tif")));
  // Never lowered; the pages past TotalPages are not looked at.
  write_pages(file("Resize.tif"), {{.width = 1728}, {.width = 3000}});
  EXPECT_TRUE(SetTransmittingPaperSize(file("Resize.tif").string(), 1));
  EXPECT_EQ(program_state().g_nTransmittingPaperSize, 2);
  // An unreadable file leaves the index and is removed all the same.
  root_.temp().write("settings/common/Resize.tif", "not a tiff");
  EXPECT_FALSE(SetTransmittingPaperSize(file("Resize.tif").string(), 1));
  EXPECT_FALSE(fs::exists(file("Resize.tif")));
}

TEST_F(Fitting, PagesArePaddedShrunkOrKeptToTheDestinationsPaper) {
  write_pages(file("doc.tif"), {{.width = 1600, .height = 2200},    // narrower than A4
                                {.width = 1728, .height = 2200},    // A4 exactly
                                {.width = 1900, .height = 2600},    // between A4 and B4
                                {.width = 3000, .height = 4000},    // wider than A3
                                {.width = 2600, .height = 1000},    // landscape wider than A3
                                {.width = 2000, .height = 1000}});  // landscape that fits B4
  struct Case {
    int paper;
    std::vector<uint32_t> widths;
    std::vector<uint32_t> heights;
  };
  const Case cases[] = {
      {0, {1728, 1728, 1728, 1728, 1728, 1728}, {2200, 2200, 2365, 2304, 2600, 2000}},
      {1, {1728, 1728, 2048, 2048, 1728, 2048}, {2200, 2200, 2600, 2731, 2600, 1000}},
      {2, {1728, 1728, 2048, 2432, 1728, 2048}, {2200, 2200, 2600, 3243, 2600, 1000}},
  };
  for (const Case& c : cases) {
    program_state().g_nDestinationPaperSize = static_cast<int16_t>(c.paper);
    ASSERT_TRUE(FileChangeSuitableSize(file("Resize.tif").string(), file("doc.tif").string(), 6));
    const std::vector<ReadPage> pages = read_pages(file("Resize.tif"));
    ASSERT_EQ(pages.size(), 6u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].width, c.widths[i]) << "paper " << c.paper << " page " << i + 1;
      EXPECT_EQ(pages[i].height, c.heights[i]) << "paper " << c.paper << " page " << i + 1;
      EXPECT_EQ(pages[i].bits, 1);
      EXPECT_EQ(pages[i].compression, COMPRESSION_CCITTFAX4);
    }
  }
  // The source stays as it was.
  EXPECT_EQ(read_pages(file("doc.tif")).size(), 6u);
  EXPECT_TRUE(root_.traced("-TIFF INFORMATION- [TIFF WIDTH]=1900"));
}

TEST_F(Fitting, APaddedPageKeepsItsContentAtTheTopLeft) {
  write_pages(file("doc.tif"), {{.width = 800, .height = 64}});
  program_state().g_nDestinationPaperSize = 0;
  ASSERT_TRUE(FileChangeSuitableSize(file("Resize.tif").string(), file("doc.tif").string(), 1));
  const std::vector<ReadPage> fitted = read_pages(file("Resize.tif"));
  ASSERT_EQ(fitted.size(), 1u);
  EXPECT_EQ(fitted[0].width, 1728u);
  EXPECT_EQ(fitted[0].height, 64u);
  EXPECT_NEAR(fitted[0].xdpi, 200, 0.5);
}

TEST_F(Fitting, AFileThatIsNoTiffFailsTheFitting) {
  root_.temp().write("settings/common/doc.tif", "text");
  program_state().g_nDestinationPaperSize = 0;
  EXPECT_FALSE(FileChangeSuitableSize(file("Resize.tif").string(), file("doc.tif").string(), 1));
}

TEST_F(Fitting, ConversionToEachResolution) {
  write_pages(file("Resize.tif"), {{.width = 1728, .height = 2200}});
  const std::pair<int, std::pair<float, uint32_t>> cases[] = {
      {0, {100, 1100}}, {1, {200, 2200}}, {2, {400, 4400}}};
  for (const auto& [resolution, expected] : cases) {
    ASSERT_TRUE(ConvertResolution(1, resolution, file("Resize.tif").string(), file("ToResolution.tif").string()));
    const std::vector<ReadPage> pages = read_pages(file("ToResolution.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].ydpi, expected.first, 0.5) << resolution;
    EXPECT_EQ(pages[0].height, expected.second) << resolution;
    EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
  }
  EXPECT_FALSE(ConvertResolution(0, 6, file("Resize.tif").string(), file("ToResolution.tif").string()));
  EXPECT_TRUE(root_.traced("Resolution is inaccurate [Resolution]=6"));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_FALSE(ConvertResolution(0, 1, file("missing.tif").string(), file("ToResolution.tif").string()));
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption20|Message22"});
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }
