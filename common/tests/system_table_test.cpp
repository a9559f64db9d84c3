// Tests of the system table's byte image: values written through the record's
// fields must appear at the table's offsets, little-endian, with nothing in
// between (the offsets themselves are pinned at compile time). The busy-matrix
// row keys are checked against their class numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zep/system_table.h"

namespace {

// Takes the record's raw object bytes with memcpy, so padding would be part of the result as well
// as the fields.
std::vector<uint8_t> bytes_of(const ZEP_SYSTEM_TABLE& table) {
  std::vector<uint8_t> bytes(sizeof table);
  std::memcpy(bytes.data(), &table, sizeof table);
  return bytes;
}

// One run of bytes expected at an offset from the start of the table. A run may be shorter than
// its field; the bytes it leaves out are then expected to be zero.
struct Expected {
  std::size_t offset;
  std::vector<uint8_t> bytes;
};

TEST(SystemTable, FieldsLandAtTheirOffsetsLittleEndian) {
  // The empty braces matter: the final comparison covers the whole table, so fields left
  // unassigned must not hold indeterminate values.
  ZEP_SYSTEM_TABLE table{};
  table.BusyFlag = 0x11;
  table.ReceiveMode = 2;
  table.ReceivePeriod = 0x1234;
  table.ReceiveStamp = 0x0A0B0C0D;
  table.SendPeriod = 0xBEEF;
  // A negative value checks the sign bytes too: -2 is stored as FE FF FF FF.
  table.SendStamp = -2;
  table.CommandTimer = 5;
  table.WaitPeriod = 0x0102;
  table.LocalBufferSize = 2061;
  table.OptionOther = 0x22;
  table.PaperCaps = 0x8004;
  // Copies the seven letters without a terminator; the bytes after them keep their initial zero.
  std::memcpy(table.ModelName, "  MODEL", 7);
  std::memcpy(table.PortName, "COM3", 4);
  table.ExtendedCaps = 0xCAFEF00D;
  table.LogFileSize = 0x200000;
  table.LogDataSize = 256;
  std::memcpy(table.LogModuleName, "Vantrel", 7);
  table.EnquiryPollingTimer = 3000;
  table.EraseFile = 1;
  table.ByteSize = 8;
  table.StopBits = 2;
  table.PortKind = 1;
  table.FlowControl = 0x7F000001;
  table.EnableWriteFileError = -1;
  table.SendWork = 0x01020304;
  std::memcpy(table.ScanDataPath, "/scan/", 6);
  table.Ring3Library[0] = 'R';
  table.AltReceivePeriod = 0x0506;
  table.ConnectMode = 2;
  std::memcpy(table.WindowCaption, "Hestor", 6);
  table.PendingScanMax = 16;
  table.PendingScans = 0xA1B2C3D4;
  table.DocumentRegister = 0x99887766;
  // The last byte of the record: 4586 + 533 = 5119, in an image of 5120 bytes.
  table.Reserved4586[533] = 0xEE;

  // Goes with the assignments above: a nonzero value set there needs its bytes here. For example,
  // 2061 is 0x080D, so its low byte 0x0D comes first, then 0x08.
  const Expected expected[] = {
      {0, {0x11}},
      {3, {0x02}},
      {4, {0x34, 0x12}},
      {6, {0x0D, 0x0C, 0x0B, 0x0A}},
      {11, {0xEF, 0xBE}},
      {13, {0xFE, 0xFF, 0xFF, 0xFF}},
      {18, {0x05, 0, 0, 0}},
      {27, {0x02, 0x01}},
      {43, {0x0D, 0x08, 0, 0}},
      {50, {0x22}},
      {89, {0x04, 0x80}},
      {137, {' ', ' ', 'M', 'O', 'D', 'E', 'L'}},
      {435, {'C', 'O', 'M', '3'}},
      {479, {0x0D, 0xF0, 0xFE, 0xCA}},
      {487, {0x00, 0x00, 0x20, 0x00}},
      {491, {0x00, 0x01, 0x00, 0x00}},
      {495, {'V', 'a', 'n', 't', 'r', 'e', 'l'}},
      {551, {0xB8, 0x0B, 0, 0}},
      {2653, {0x01, 0, 0, 0}},
      {2929, {0x08}},
      {2931, {0x02}},
      {2952, {0x01, 0, 0, 0}},
      {2956, {0x01, 0x00, 0x00, 0x7F}},
      {3502, {0xFF, 0xFF, 0xFF, 0xFF}},
      {3578, {0x04, 0x03, 0x02, 0x01}},
      {4102, {'/', 's', 'c', 'a', 'n', '/'}},
      {4366, {'R'}},
      {4414, {0x06, 0x05}},
      {4464, {0x02, 0x00}},
      {4472, {'H', 'e', 's', 't', 'o', 'r'}},
      {4550, {0x10, 0, 0, 0}},
      {4562, {0xD4, 0xC3, 0xB2, 0xA1}},
      {4582, {0x66, 0x77, 0x88, 0x99}},
      {5119, {0xEE}},
  };

  // Every byte not written above must still be zero: a field that spilled
  // over its neighbour or a padding gap would show here.
  std::vector<uint8_t> image(5120, 0);
  // std::copy checks no bounds, so each offset plus its run length must stay within the image.
  for (const auto& e : expected)
    std::copy(e.bytes.begin(), e.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(e.offset));
  const std::vector<uint8_t> actual = bytes_of(table);
  // Must come before the loop, which indexes both vectors by the image's size; a failed ASSERT
  // leaves the test.
  ASSERT_EQ(actual.size(), 5120u);
  for (std::size_t i = 0; i < image.size(); ++i)
    ASSERT_EQ(actual[i], image[i]) << "byte " << i;
}

TEST(SystemTable, BusyMatrixRowKeysCarryTheirClassNumber) {
  for (int i = 0; i < zep::protocol_cfg::kMatrixClassCount; ++i) {
    const std::string prefix = "mtx" + std::to_string(i) + "_";
    // With start position 0, rfind can match only at the beginning of the key. The underscore in
    // the prefix keeps "mtx1_" from accepting a key that starts with "mtx10_".
    EXPECT_EQ(std::string(zep::protocol_cfg::kMatrixRowKeys[i]).rfind(prefix, 0), 0u)
        << zep::protocol_cfg::kMatrixRowKeys[i];
  }
}

}  // namespace
