// Tests of Rostal.so on a pseudo-terminal: the library is bound from a copy
// in a temporary Directory Path with Rostal.ini beside it, which names the
// simulated device's slave (direct_device.py) as the port's device file.
// Covered: USB and COM ports, the COM port's termios, replies split across
// reads, Command Timer (-400) and a late reply that must not answer the next
// request, -1 on a port that is not open, a reply too long for the service's
// reply area, and a USB hang-up posting the power-save notice to the main
// thread's queue (a COM hang-up posts none); a long run of commands against
// the in-process echo device that the round-trip benchmark uses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "direct_device.h"
#include "pty_echo_device.h"
#include "temp_root.h"
#include "zep/direct_device_frames.h"
#include "zep/library.h"
#include "zep/messages.h"
#include "zep/rostal.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace {

namespace dd = zep::direct_device;
namespace rostal = zep::rostal;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

using OpenFn = decltype(&ZepPortOpen);
using CloseFn = decltype(&ZepPortClose);
using SendFn = decltype(&TamselSend);
using ReadFn = decltype(&TamselRead);
using WriteFn = decltype(&TamselWrite);

struct Exchange {
  int32_t result = 0;
  Bytes reply;
};

class RostalPort : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(ZEP_TEST_BIN_DIR) + "/Rostal.so", root_ / "bin/Rostal.so");
  }

  // Starts the device and binds the library with `port` mapped to it.
  void start(const std::string& port, int32_t kind, const std::string& script = "{}") {
    device_.emplace(root_ / "device", script);
    bind(port, kind, device_->link().string());
  }

  // Binds the library with `port` mapped to `device_file`.
  void bind(const std::string& port, int32_t kind, const std::string& device_file) {
    root_.write("bin/Rostal.ini", "[Ports]\n" + port + "=" + device_file + "\n");
    library_ = zep::library::Library::open_in_folder(root_ / "bin", "Rostal.dll");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    open_ = library_.function<OpenFn>("ZepPortOpen");
    close_ = library_.function<CloseFn>("ZepPortClose");
    send_ = library_.function<SendFn>("TamselSend");
    read_ = library_.function<ReadFn>("TamselRead");
    write_ = library_.function<WriteFn>("TamselWrite");
    ASSERT_TRUE(open_ && close_ && send_ && read_ && write_);
    zep::text::copy_to_field(table_.PortName, port);
    table_.PortKind = kind;
    table_.CommandTimer = 2;
    table_.ResponseTimer = 1;
    table_.BaudRate = 19200;
    table_.ByteSize = 8;
    table_.StopBits = 2;
    zep::text::copy_to_field(table_.SettingPath, (root_ / "settings").string());
  }

  Exchange command(uint16_t code, uint16_t parameter = 0, const Bytes& data = {}) {
    const Bytes request = *dd::encode_request(sequence_++, code, parameter, data);
    Exchange out;
    out.reply.resize(70000);
    int32_t length = -5;
    out.result = send_(0, &table_, static_cast<int32_t>(request.size()), request.data(), &length, out.reply.data());
    out.reply.resize(static_cast<std::size_t>(std::max(length, 0)));
    if (out.result != rostal::kOk) {
      EXPECT_EQ(length, 0);
    }
    return out;
  }

  zep::testing::TempRoot root_;
  std::optional<zep::testing::DirectDevice> device_;
  zep::library::Library library_;
  ZEP_SYSTEM_TABLE table_{};
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  SendFn send_ = nullptr;
  ReadFn read_ = nullptr;
  WriteFn write_ = nullptr;
  uint8_t sequence_ = 1;
};

TEST_F(RostalPort, UsbPortCarriesCommandsRepliesAndRawBytes) {
  start("USB1", zep::system_table::kPortKindUsb,
        R"({"model": "ZX-500", "buffer_kb": 64, "phone_book": "1,本社,0312345678\n"})");
  ASSERT_EQ(open_(0, &table_), rostal::kOk);

  const Exchange caps = command(dd::kLocalCapabilities);
  ASSERT_EQ(caps.result, rostal::kOk);
  ASSERT_EQ(caps.reply.size(), dd::kCapabilityReplySize);
  EXPECT_EQ(dd::decode_capabilities(caps.reply)->model_name, "ZX-500");
  EXPECT_EQ(dd::decode_capabilities(caps.reply)->buffer_kb, 64);

  // A document: the send command, then its bytes as raw writes.
  const std::string document(5000, 'D');
  const Exchange send = command(dd::kSendDocument, 0, dd::encode_send_document(5000, "0311112222", "FAX01.tif"));
  ASSERT_EQ(send.result, rostal::kOk);
  const auto job = dd::decode_u16(dd::decode_reply(send.reply)->data);
  int32_t written = 0;
  ASSERT_EQ(write_(0, &table_, reinterpret_cast<const uint8_t*>(document.data()), 5000, &written), rostal::kOk);
  EXPECT_EQ(written, 5000);

  // The phone book: the fetch command, then its bytes as raw reads.
  const Exchange fetch = command(dd::kFetch, dd::kFetchPhoneBook);
  ASSERT_EQ(fetch.result, rostal::kOk);
  const auto length = dd::decode_u32(dd::decode_reply(fetch.reply)->data);
  ASSERT_TRUE(length);
  Bytes book(*length + 10);
  int32_t got = 0;
  ASSERT_EQ(read_(0, &table_, book.data(), static_cast<int32_t>(*length), &got), rostal::kOk);
  ASSERT_EQ(got, static_cast<int32_t>(*length));
  // "本社" in Shift_JIS.
  EXPECT_EQ(std::string(book.begin(), book.begin() + got), "1,\x96\x7b\x8e\xd0,0312345678\n");

  // Nothing more on the line: a raw read ends with -400 after Command Timer.
  EXPECT_EQ(read_(0, &table_, book.data(), 1, &got), rostal::kTimedOut);
  EXPECT_EQ(got, 0);

  for (int i = 0; i < 100 && !device_->document(*job, "FAX01.tif"); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(device_->document(*job, "FAX01.tif"), document);
  const auto frames = device_->frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].command, dd::kSendDocument);
  EXPECT_EQ(frames[2].parameter, dd::kFetchPhoneBook);

  EXPECT_EQ(close_(0, &table_), rostal::kOk);
}

TEST_F(RostalPort, ComPortTakesTheTablesSerialSettings) {
  start("COM1", zep::system_table::kPortKindCom);
  table_.BaudRate = 9600;
  table_.ByteSize = 7;
  table_.Parity = 2;  // even
  table_.StopBits = 2;
  table_.RtsFlow = 2;  // handshake
  ASSERT_EQ(open_(0, &table_), rostal::kOk);

  // The terminal's settings belong to the terminal: any descriptor reads them.
  zep::UniqueFd look(::open(device_->link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  ASSERT_TRUE(look);
  termios line{};
  ASSERT_EQ(::tcgetattr(look.get(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), B9600);
  // A pseudo-terminal keeps 8 bits without parity whatever it is told (the
  // bits for them are checked in serial_settings_test); the rest is applied.
  EXPECT_EQ(line.c_cflag & (CSTOPB | CRTSCTS | CLOCAL), tcflag_t{CSTOPB | CRTSCTS | CLOCAL});
  EXPECT_EQ(line.c_lflag & (ECHO | ICANON), 0u);

  EXPECT_EQ(command(dd::kSessionStart).result, rostal::kOk);

  // Settings no port can have keep the port closed.
  table_.BaudRate = 12345;
  EXPECT_NE(open_(0, &table_), rostal::kOk);
  EXPECT_EQ(command(dd::kSessionStart).result, rostal::kFailed);
}

TEST_F(RostalPort, ARepliesPiecesAreJoinedWithinOneCommandTimer) {
  start("USB1", zep::system_table::kPortKindUsb, R"({"model": "Split", "split": [1, 2, 1, 5, 30], "split_pause_ms": 40})");
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  for (int i = 0; i < 2; ++i) {
    const Exchange caps = command(dd::kLocalCapabilities);
    ASSERT_EQ(caps.result, rostal::kOk);
    ASSERT_EQ(caps.reply.size(), dd::kCapabilityReplySize);
    EXPECT_EQ(dd::decode_capabilities(caps.reply)->model_name, "Split");
  }
}

TEST_F(RostalPort, CommandTimerEndsAWaitAndALateReplyDoesNotAnswerTheNextCommand) {
  start("USB1", zep::system_table::kPortKindUsb, R"({"silent": [20], "delay_ms": {"4": 1500}})");
  table_.CommandTimer = 1;
  ASSERT_EQ(open_(0, &table_), rostal::kOk);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(command(dd::kStatus).result, rostal::kTimedOut);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, milliseconds(900));
  EXPECT_LT(waited, milliseconds(5000));

  // The capability reply comes after its timer; it waits on the line when the
  // next command goes out and must not be taken as that command's reply.
  EXPECT_EQ(command(dd::kLocalCapabilities).result, rostal::kTimedOut);
  std::this_thread::sleep_for(milliseconds(900));
  const Exchange start = command(dd::kSessionStart);
  ASSERT_EQ(start.result, rostal::kOk);
  EXPECT_EQ(dd::decode_reply(start.reply)->command, dd::kSessionStart);
}

TEST_F(RostalPort, APortThatIsNotOpenFailsEveryCall) {
  start("USB1", zep::system_table::kPortKindUsb);
  Bytes buffer(64);
  int32_t count = 7;
  EXPECT_EQ(command(dd::kStatus).result, rostal::kFailed);
  EXPECT_EQ(read_(0, &table_, buffer.data(), 8, &count), rostal::kFailed);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(write_(0, &table_, buffer.data(), 8, &count), rostal::kFailed);

  // Another port id is another port.
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  const Bytes request = *dd::encode_request(0, dd::kStatus, 0);
  int32_t length = 0;
  EXPECT_EQ(send_(1, &table_, static_cast<int32_t>(request.size()), request.data(), &length, buffer.data()),
            rostal::kFailed);
  EXPECT_EQ(send_(0, nullptr, static_cast<int32_t>(request.size()), request.data(), &length, buffer.data()),
            rostal::kFailed);

  // Closed again, and a port whose device file is missing never opens.
  EXPECT_EQ(close_(0, &table_), rostal::kOk);
  EXPECT_EQ(command(dd::kStatus).result, rostal::kFailed);
  zep::text::copy_to_field(table_.PortName, "USB7");  // /dev/usb/lp6: not on this machine
  EXPECT_NE(open_(0, &table_), rostal::kOk);
  EXPECT_EQ(close_(0, &table_), rostal::kOk);
}

TEST_F(RostalPort, AReplyLongerThanTheServicesReplyAreaIsRefusedWholly) {
  // CFP MaxBufferSize 1: a reply area of 1,024 + 13 - 8 bytes.
  root_.write("settings/Protocol.Cfg", "[Protocol Control]\nCFP MaxBufferSize=1\n");
  start("USB1", zep::system_table::kPortKindUsb, R"({"padding": {"20": 1100, "4": 939}})");
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  EXPECT_EQ(command(dd::kStatus).result, rostal::kFailed);
  // The refused reply was read to its end: the next reply is the next command's.
  const Exchange start = command(dd::kSessionStart);
  ASSERT_EQ(start.result, rostal::kOk);
  EXPECT_EQ(dd::decode_reply(start.reply)->command, dd::kSessionStart);
  // 90 + 939 = 1,029 bytes fill the area exactly.
  const Exchange full = command(dd::kLocalCapabilities);
  ASSERT_EQ(full.result, rostal::kOk);
  EXPECT_EQ(full.reply.size(), 1029u);
}

TEST_F(RostalPort, AUsbHangUpPostsThePowerSaveNoticeToTheMainThreadOnce) {
  ASSERT_EQ(zep::messages::current_thread_id(), static_cast<zep::messages::ThreadId>(::getpid()));
  zep::messages::ThreadQueue queue;
  ASSERT_TRUE(queue.valid());
  start("USB1", zep::system_table::kPortKindUsb, R"({"back_after": 1})");
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  ASSERT_EQ(command(dd::kStatus).result, rostal::kOk);

  // The device hangs up while nobody calls: the library's watch sees it.
  device_->script(R"({"back_after": 1, "hang_up": 1})");
  ASSERT_TRUE(queue.wait(5000));
  zep::messages::Message notice;
  ASSERT_TRUE(queue.get(notice));
  EXPECT_EQ(notice.id, zep::messages::kWmTimer);
  EXPECT_EQ(notice.wparam, 0u);
  EXPECT_EQ(notice.window, 0u);

  // Calls fail now, and post no second notice.
  EXPECT_EQ(command(dd::kStatus).result, rostal::kFailed);
  EXPECT_FALSE(queue.wait(300));

  // The service reopens without a close; once the device is back that works.
  const auto back = device_->wait_back(milliseconds(10000));
  ASSERT_TRUE(back);
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  EXPECT_EQ(command(dd::kStatus).result, rostal::kOk);

  // A hang-up in the middle of a command: the call fails and the notice comes.
  device_->script(R"({"back_after": -1, "hang_up_on": [20]})");
  EXPECT_EQ(command(dd::kStatus).result, rostal::kFailed);
  ASSERT_TRUE(queue.wait(5000));
  ASSERT_TRUE(queue.get(notice));
  EXPECT_EQ(notice.id, zep::messages::kWmTimer);
  EXPECT_EQ(notice.wparam, 0u);
  // The device stays away: a reopen fails.
  EXPECT_NE(open_(0, &table_), rostal::kOk);
}

TEST_F(RostalPort, AComHangUpFailsTheCallWithoutANotice) {
  zep::messages::ThreadQueue queue;
  ASSERT_TRUE(queue.valid());
  start("COM1", zep::system_table::kPortKindCom, R"({"back_after": -1})");
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  device_->script(R"({"back_after": -1, "hang_up": 1})");
  ASSERT_TRUE(device_->wait_link_gone(milliseconds(5000)));
  EXPECT_EQ(command(dd::kStatus).result, rostal::kFailed);
  EXPECT_FALSE(queue.wait(500));
}

TEST_F(RostalPort, EveryCommandOfALongRunGetsItsOwnReply) {
  zep::testing::PtyEchoDevice echo(64);
  bind("USB1", zep::system_table::kPortKindUsb, echo.slave_path());
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  const uint16_t codes[] = {dd::kStatus, dd::kSessionStart, dd::kLocalCapabilities, dd::kEndSession};
  for (int i = 0; i < 2000; ++i) {
    const Exchange status = command(codes[i % 4], 0, Bytes(8, static_cast<uint8_t>(i)));
    ASSERT_EQ(status.result, rostal::kOk) << i;
    ASSERT_EQ(status.reply.size(), 64u) << i;
    const auto reply = dd::decode_reply(status.reply);
    ASSERT_EQ(reply->command, codes[i % 4]) << i;
    ASSERT_EQ(reply->sequence, static_cast<uint8_t>(sequence_)) << i;
  }
  EXPECT_EQ(echo.answered(), 2000u);
  EXPECT_EQ(close_(0, &table_), rostal::kOk);
}

// The simulator's own scripted behaviour, through the library as the device
// side will meet it: waiting faxes and scans handed out once each, a running
// job, its cancel, and a job's device error.
TEST_F(RostalPort, TheDeviceServesFaxesScansAndJobsAsScripted) {
  const auto fax = root_.write("device-in/fax1.tif", std::string(3000, 'F'));
  const auto scan = root_.write("device-in/scan1.tif", std::string(700, 'S'));
  start("USB1", zep::system_table::kPortKindUsb,
        R"({"faxes": [")" + fax.string() + R"("], "scans": [")" + scan.string() +
            R"("], "jobs": [{"result": 0, "seconds": 60}, {"result": 7}]})");
  ASSERT_EQ(open_(0, &table_), rostal::kOk);
  auto status = [&] {
    const Exchange reply = command(dd::kStatus);
    EXPECT_EQ(reply.result, rostal::kOk);
    return dd::decode_status(dd::decode_reply(reply.reply)->data).value_or(dd::StatusData{});
  };
  auto fetch_raw = [&](uint16_t code, uint16_t parameter) -> std::optional<std::string> {
    const auto reply = dd::decode_reply(command(code, parameter).reply);
    if (!reply || reply->status != dd::kStatusOk) return std::nullopt;
    const auto length = dd::decode_u32(reply->data).value_or(0);
    std::string bytes(length, '\0');
    int32_t got = 0;
    EXPECT_EQ(read_(0, &table_, reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(length), &got),
              rostal::kOk);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  };

  auto now = status();
  EXPECT_EQ(now.waiting_faxes, 1);
  EXPECT_EQ(now.scans_waiting, 1);
  EXPECT_EQ(now.job_state, dd::kJobNone);
  EXPECT_EQ(fetch_raw(dd::kFetch, dd::kFetchReceivedFax), std::string(3000, 'F'));
  EXPECT_EQ(fetch_raw(dd::kFetch, dd::kFetchReceivedFax), std::nullopt);
  EXPECT_EQ(fetch_raw(dd::kScan, 0), std::string(700, 'S'));
  EXPECT_EQ(command(dd::kScanEnd).result, rostal::kOk);
  EXPECT_EQ(fetch_raw(dd::kScan, 0), std::nullopt);
  now = status();
  EXPECT_EQ(now.waiting_faxes, 0);
  EXPECT_EQ(now.scans_waiting, 0);

  // The first job runs until it is cancelled; the second ends with its error.
  const auto first = command(dd::kSendDocument, 0, dd::encode_send_document(0, "100", "..\\..\\evil.tif"));
  const auto job = dd::decode_u16(dd::decode_reply(first.reply)->data).value_or(0);
  now = status();
  EXPECT_EQ(now.job_state, dd::kJobRunning);
  EXPECT_EQ(now.job_number, job);
  EXPECT_EQ(command(dd::kCancelJob, 0, dd::encode_u16(job)).result, rostal::kOk);
  now = status();
  EXPECT_EQ(now.job_state, dd::kJobDone);
  EXPECT_NE(now.job_result, 0);
  // The document's name was reduced to its last component inside the record folder.
  EXPECT_EQ(device_->document(job, "evil.tif"), "");

  command(dd::kSendDocument, 0, dd::encode_send_document(0, "200", "second.tif"));
  now = status();
  EXPECT_EQ(now.job_state, dd::kJobDone);
  EXPECT_EQ(now.job_number, job + 1);
  EXPECT_EQ(now.job_result, 7);
}

}  // namespace
