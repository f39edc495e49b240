// The notification window: synchronous sends from other threads, answered in the
// window's own thread, and a released window that answers 0 without hanging anyone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/notifywindow.h"

namespace {

using namespace std::chrono_literals;

TEST(NotifyWindow, ASendFromAnotherThreadRunsInTheWindowsThreadAndReturnsItsAnswer) {
  const auto owner = std::this_thread::get_id();
  std::thread::id ranIn;
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    ranIn = std::this_thread::get_id();
    m.Result = static_cast<intptr_t>(m.WParam) + m.LParam;
  });
  std::atomic<intptr_t> answer{-1};
  std::thread sender([&] { answer = hv::SendMessage(window, 0x8020, 40, 2); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (answer == -1 && std::chrono::steady_clock::now() < deadline) hv::WaitAndProcessMessages(50ms);
  sender.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranIn, owner);
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindow, ManySendsArriveInOrderEachAfterTheLast) {
  std::vector<uintptr_t> seen;
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) { seen.push_back(m.WParam); });
  constexpr int kSends = 5000;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 1; i <= kSends; ++i) hv::SendMessage(window, 1, static_cast<uintptr_t>(i), 0);
    done = true;
  });
  while (!done) hv::WaitAndProcessMessages(50ms);
  sender.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kSends));
  for (int i = 0; i < kSends; ++i) ASSERT_EQ(seen[i], static_cast<uintptr_t>(i + 1));
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindow, AReleasedWindowFreesItsWaitingSenderAndAnswersZero) {
  bool handled = false;
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    handled = true;
    m.Result = 7;
  });
  hv::TWindowHandle kept = window;
  std::atomic<intptr_t> first{-1};
  std::thread sender([&] { first = hv::SendMessage(kept, 1, 0, 0); });
  std::this_thread::sleep_for(50ms);  // the sender now waits: nobody dispatches
  hv::DeallocateHWnd(window);
  sender.join();
  EXPECT_EQ(first, 0);
  EXPECT_FALSE(handled);
  std::thread later([&] { EXPECT_EQ(hv::SendMessage(kept, 1, 0, 0), 0); });
  later.join();
}

TEST(NotifyWindow, AnOutsideLoopIsWokenThroughItsWaker) {
  std::atomic<int> wakes{0};
  hv::SetMessageWaker([&] { ++wakes; });
  int handled = 0;
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage&) { ++handled; });
  std::thread sender([&] { hv::SendMessage(window, 1, 0, 0); });
  while (wakes == 0) std::this_thread::sleep_for(1ms);
  while (handled == 0) hv::ProcessMessages();
  sender.join();
  hv::SetMessageWaker(nullptr);
  hv::DeallocateHWnd(window);
}

}  // namespace
