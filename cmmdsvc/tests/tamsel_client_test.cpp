// Tests of the service's client as its callers meet it: with no service
// running the first request starts Tamsel from the Directory Path (one copy
// wins when two clients start it at once), and a request whose service dies
// ends when the service's window goes, not at Object Timeout.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "service_root.h"
#include "zep/messages.h"
#include "zep/tamsel_client.h"

namespace {

using zep::testing::ask;
using zep::testing::ChildProcess;
using zep::testing::eventually;
using zep::testing::frame;
using zep::testing::hang_in_service;
using zep::testing::ServiceRoot;

TEST(TamselClient, TwoClientsStartOneService) {
  ServiceRoot root;
  ASSERT_FALSE(zep::windows::find_window(zep::tamsel::kWindowClass, ""));
  auto a = root.client();
  auto b = root.client();
  ASSERT_TRUE(a.write_line("open"));
  ASSERT_TRUE(b.write_line("open"));
  EXPECT_EQ(a.read_line(std::chrono::milliseconds(15000)), "0");
  EXPECT_EQ(b.read_line(std::chrono::milliseconds(15000)), "0");
  EXPECT_EQ(root.count_calls("open"), 1);
  int windows = 0;
  for (const auto& info : zep::windows::list_windows())
    if (info.class_name == zep::tamsel::kWindowClass) ++windows;
  EXPECT_EQ(windows, 1);
  const auto window = zep::windows::find_window(zep::tamsel::kWindowClass, "");
  ASSERT_TRUE(window);
  // The service is the clients' child, not ours: ask it to end and watch its window go.
  EXPECT_EQ(ask(a, "quit"), "1");
  EXPECT_TRUE(eventually([&] { return !zep::windows::is_window(*window); }));

  // Every copy the clients started ends. The one that lost the buffers ends
  // there by itself; but a copy that reached them only after the first had
  // quit is a service of its own, so it is asked to end too. Once the
  // clients have ended, their copies are this test's children.
  a.kill();
  b.kill();
  EXPECT_TRUE(eventually(
      [&] {
        if (zep::windows::find_window(zep::tamsel::kWindowClass, "")) {
          auto late = root.client();
          ask(late, "quit");
        }
        return zep::testing::running_children("Tamsel").empty();
      },
      std::chrono::milliseconds(20000)))
      << "a copy of Tamsel is still running";
}

TEST(TamselClient, AWaitEndsWhenTheServiceGoes) {
  ServiceRoot root;
  ChildProcess service = root.start_service();
  auto stuck = root.client();
  auto waiting = root.client(false, 60000);
  ask(stuck, "open");
  ask(waiting, "open");
  hang_in_service(stuck);
  ASSERT_TRUE(waiting.write_line("send " + frame(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto killed_at = std::chrono::steady_clock::now();
  service.kill();
  const auto answer = waiting.read_line(std::chrono::milliseconds(20000));
  EXPECT_EQ(answer, std::to_string(zep::tamsel::kNoAnswer) + " ");
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, std::chrono::seconds(10));
}

}  // namespace
