// The console's stop requests, handed to the handler a live TStopSignals registers as the
// system hands them, in a thread of its own: the events that end the process when the
// handler returns (closing the console, signing out, shutting down) wait for the run.
#include "platform/stopsignals.h"

#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "platform/win32/consolecontrol.h"

namespace {

TEST(StopSignals, CtrlCAsksOnceAndASecondGoesToTheSystem) {
  for (const DWORD first : {static_cast<DWORD>(CTRL_C_EVENT), static_cast<DWORD>(CTRL_BREAK_EVENT)}) {
    SCOPED_TRACE(first);
    hv::TStopSignals stop;
    EXPECT_FALSE(stop.Requested());
    EXPECT_EQ(hv::OnConsoleControl(first), TRUE);
    EXPECT_TRUE(stop.Requested());
    EXPECT_EQ(stop.Signal(), SIGINT);
    // The system's own handler, which ends the process, takes the second.
    EXPECT_EQ(hv::OnConsoleControl(CTRL_C_EVENT), FALSE);
  }
}

TEST(StopSignals, ClosingTheConsoleReturnsOnlyOnceTheRunHasStopped) {
  struct TCase {
    DWORD Event;
    bool CtrlCBefore;
    int Signal;
  };
  const TCase cases[] = {
      {CTRL_CLOSE_EVENT, false, SIGTERM},
      {CTRL_LOGOFF_EVENT, false, SIGTERM},
      {CTRL_SHUTDOWN_EVENT, false, SIGTERM},
      {CTRL_CLOSE_EVENT, true, SIGINT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "event " << c.Event << (c.CtrlCBefore ? " after Ctrl+C" : ""));
    std::optional<hv::TStopSignals> stop;
    stop.emplace();
    if (c.CtrlCBefore) ASSERT_EQ(hv::OnConsoleControl(CTRL_C_EVENT), TRUE);
    std::atomic<int> answer{-1};
    std::thread handler([&] { answer = hv::OnConsoleControl(c.Event); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop->Requested() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(stop->Requested()) << "no stop request 10 s after the event";
    EXPECT_EQ(stop->Signal(), c.Signal);
    // The run is still going (the object lives): the handler must not have returned.
    EXPECT_EQ(answer.load(), -1);
    stop.reset();
    handler.join();
    EXPECT_EQ(answer.load(), TRUE);
  }
}

TEST(StopSignals, AnotherEventGoesToTheSystem) {
  hv::TStopSignals stop;
  EXPECT_EQ(hv::OnConsoleControl(7), FALSE);
  EXPECT_FALSE(stop.Requested());
}

}  // namespace
