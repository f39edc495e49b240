// The notification window on Windows is a real message-only window of the allocating
// thread; releasing it from inside its own procedure lets that message's sender go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/notifywindow.h"

namespace {

using namespace std::chrono_literals;

bool IsMessageOnlyWindow(HWND hwnd) {
  for (HWND w = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
       w = ::FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
    if (w == hwnd) return true;
  return false;
}

TEST(NotifyWindowWin32, TheWindowIsAMessageOnlyWindowOfTheAllocatingThreadUntilReleased) {
  hv::TWindowHandle window = hv::AllocateHWnd([](hv::TMessage&) {});
  const HWND hwnd = hv::NotifyWindowHandle(window);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsMessageOnlyWindow(hwnd));
  EXPECT_EQ(::GetWindowThreadProcessId(hwnd, nullptr), ::GetCurrentThreadId());
  hv::TWindowHandle kept = window;
  hv::DeallocateHWnd(window);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(hv::NotifyWindowHandle(kept), nullptr);
}

TEST(NotifyWindowWin32, AProcedureThatReleasesItsWindowLetsTheSenderGo) {
  // As a completion handler that destroys its component: after the release the window's
  // thread waits for the sending thread, which must not still wait for an answer.
  hv::TWindowHandle window;
  std::atomic<bool> released{false};
  window = hv::AllocateHWnd([&](hv::TMessage&) {
    hv::DeallocateHWnd(window);
    released = true;
  });
  hv::TWindowHandle kept = window;
  std::atomic<intptr_t> answer{-1};
  std::thread sender([&] { answer = hv::SendMessage(kept, 0x8021, 0, 0); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!released && std::chrono::steady_clock::now() < deadline) hv::WaitAndProcessMessages(50ms);
  ASSERT_TRUE(released);
  sender.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(hv::SendMessage(kept, 0x8021, 0, 0), 0);
}

TEST(NotifyWindowWin32, ReleasingDuringSendsFromSeveralThreadsLetsEverySenderGo) {
  // Senders that are about to send, blocked in the send, or sending again when the window
  // goes: every one gets 0 and returns, and the owner can then wait for their threads.
  std::atomic<int> handled{0};
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    ++handled;
    m.Result = 1;
  });
  std::vector<std::thread> senders;
  std::atomic<int> stopped{0};
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, kept = window] {
      while (hv::SendMessage(kept, 0x8020, 0, 0) == 1) {
      }
      ++stopped;
    });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (handled < 200 && std::chrono::steady_clock::now() < deadline) hv::WaitAndProcessMessages(10ms);
  hv::DeallocateHWnd(window);
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(stopped, 4);
  EXPECT_GE(handled, 200);
}

TEST(NotifyWindowWin32, ASendFromTheWindowsOwnThreadRunsAtOnce) {
  int seen = 0;
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    ++seen;
    m.Result = 9;
  });
  EXPECT_EQ(hv::SendMessage(window, 0x8020, 0, 0), 9);
  EXPECT_EQ(seen, 1);
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindowWin32, AnExceptionOfTheProcedureReachesTheDispatchingCallAndTheSenderGetsZero) {
  hv::TWindowHandle window = hv::AllocateHWnd([](hv::TMessage&) { throw std::runtime_error("handler failed"); });
  std::atomic<intptr_t> answer{-1};
  std::thread sender([&] { answer = hv::SendMessage(window, 0x8020, 0, 0); });
  std::string caught;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (caught.empty() && std::chrono::steady_clock::now() < deadline) {
    try {
      hv::WaitAndProcessMessages(50ms);
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  }
  sender.join();
  EXPECT_EQ(caught, "handler failed");
  EXPECT_EQ(answer, 0);
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindowWin32, ProcessingLeavesAQuitRequestForTheLoopThatWaitsForIt) {
  ::PostQuitMessage(3);
  hv::ProcessMessages();
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
