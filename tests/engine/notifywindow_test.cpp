// The notification window: synchronous sends from other threads, answered in the
// window's own thread, and a released window that answers 0 without hanging anyone.
// The hand-off sleeps on both sides when there is nothing to do: a sleeping receiver is
// woken by each send, and a sender asleep on its answer by the answer or the release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/notifywindow.h"
#include "tests/support/waitingsenders.h"

namespace {

using namespace std::chrono_literals;

// The senders of a test, each telling who it is as it starts, and a wait (in the window's
// thread) until they wait for their answers.
class TSenders {
public:
  explicit TSenders(size_t count) : FIds(count) {}
  void Started(size_t sender) { FIds[sender] = hvtest::CurrentThreadNumber(); }
  // Up to 10 s; false when they did not come to wait.
  bool WaitUntilTheyWait() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      if (Waiting()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
  }

private:
  bool Waiting() const {
    std::vector<long> ids;
    for (const auto& id : FIds) {
      if (id == 0) return false;
      ids.push_back(id);
    }
    return hvtest::SendersWaiting(ids);
  }
  std::vector<std::atomic<long>> FIds;
};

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
  TSenders senders(1);
  std::thread sender([&] {
    senders.Started(0);
    first = hv::SendMessage(kept, 1, 0, 0);
  });
  EXPECT_TRUE(senders.WaitUntilTheyWait()) << "the sender waiting for its answer: nobody dispatches";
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
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (wakes == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GT(wakes, 0) << "the waker called for the queued send";
  while (handled == 0) hv::ProcessMessages();
  sender.join();
  hv::SetMessageWaker(nullptr);
  hv::DeallocateHWnd(window);
}

// Sends kWakeMessage to window after a minute unless cancelled first, so that a receiver
// that slept through a send is not left asleep for good: the test then fails instead of
// hanging.
class TWatchdog {
public:
  static constexpr uint32_t kWakeMessage = 0x8099;
  explicit TWatchdog(hv::TWindowHandle window)
      : FThread([this, window = std::move(window)] {
          std::unique_lock<std::mutex> lock(FLock);
          if (!FCancelled.wait_for(lock, std::chrono::minutes(1), [&] { return FCancel; })) {
            lock.unlock();
            hv::SendMessage(window, kWakeMessage, 0, 0);
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FCancel = true;
    }
    FCancelled.notify_all();
    FThread.join();
  }

private:
  std::mutex FLock;
  std::condition_variable FCancelled;
  bool FCancel = false;
  std::thread FThread;
};

TEST(NotifyWindow, ASleepingReceiverIsWokenByEachSendWhateverItsTiming) {
  // Each send comes at another moment of the receiver's wait: at once, while it may still
  // spin, around the moment it goes to sleep, and long after. Every one must end the wait
  // (the watchdog's message would end it too, and fail the test).
  const std::vector<std::chrono::microseconds> delays = {0us, 1us, 20us, 60us, 200us, 2000us};
  std::vector<uint32_t> seen;
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    seen.push_back(m.Msg);
    m.Result = 1;
  });
  TWatchdog watchdog(window);
  constexpr int kRounds = 20;
  for (const auto delay : delays) {
    SCOPED_TRACE(delay.count());
    seen.clear();
    std::atomic<int> answered{0};
    std::thread sender([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::this_thread::sleep_for(delay);
        answered += static_cast<int>(hv::SendMessage(window, 1, 0, 0));
      }
    });
    // One wait per message: a wait ends only when a message came (the timeout is far off).
    for (int i = 0; i < kRounds; ++i) {
      const size_t before = seen.size();
      hv::WaitAndProcessMessages(std::chrono::hours(1));
      ASSERT_GT(seen.size(), before);
      if (seen.size() == static_cast<size_t>(kRounds)) break;
    }
    sender.join();
    EXPECT_EQ(answered, kRounds);
    EXPECT_EQ(seen, std::vector<uint32_t>(kRounds, 1u)) << "the watchdog had to wake the receiver";
  }
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindow, ASenderAsleepOnASlowHandlerGetsItsAnswer) {
  // The handler takes far longer than a sender spins for its answer: the sender sleeps
  // and is woken by the answer, with the handler's result.
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    std::this_thread::sleep_for(5ms);
    m.Result = static_cast<intptr_t>(m.WParam) * 2;
  });
  std::vector<intptr_t> answers;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (uintptr_t i = 1; i <= 20; ++i) answers.push_back(hv::SendMessage(window, 1, i, 0));
    done = true;
  });
  while (!done) hv::WaitAndProcessMessages(50ms);
  sender.join();
  ASSERT_EQ(answers.size(), 20u);
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], static_cast<intptr_t>(2 * (i + 1)));
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindow, SendsFromSeveralThreadsArriveOnceEachInEachSendersOrder) {
  // Senders that send in bursts and senders that pause between sends, so that the
  // receiver keeps changing between handling, spinning and sleeping: each message is
  // handled exactly once, each sender's in the order it sent them.
  constexpr int kSenders = 4;
  constexpr int kSends = 2000;
  std::vector<std::vector<uintptr_t>> seen(kSenders);
  hv::TWindowHandle window = hv::AllocateHWnd([&](hv::TMessage& m) {
    seen[m.LParam].push_back(m.WParam);
    m.Result = static_cast<intptr_t>(m.WParam);
  });
  std::atomic<int> finished{0};
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t)
    senders.emplace_back([&, t] {
      for (int i = 1; i <= kSends; ++i) {
        if (t % 2 == 1 && i % 50 == 0) std::this_thread::sleep_for(1ms);
        if (hv::SendMessage(window, 1, static_cast<uintptr_t>(i), t) != i) ++wrongAnswers;
      }
      ++finished;
    });
  while (finished < kSenders) hv::WaitAndProcessMessages(50ms);
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(wrongAnswers, 0);
  for (int t = 0; t < kSenders; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kSends)) << "sender " << t;
    for (int i = 0; i < kSends; ++i) ASSERT_EQ(seen[t][i], static_cast<uintptr_t>(i + 1)) << "sender " << t;
  }
  hv::DeallocateHWnd(window);
}

TEST(NotifyWindow, AReleaseLetsGoSendersAsleepOnTheirAnswer) {
  // Released from inside the procedure of the first message, whose sender fell asleep
  // meanwhile, with the other senders asleep in the queue behind it: every one returns 0,
  // also the one whose procedure goes on to set a result, and none is handled after.
  hv::TWindowHandle window;
  std::atomic<int> handled{0};
  TSenders waiting(4);
  bool sendersWaited = false;
  window = hv::AllocateHWnd([&](hv::TMessage& m) {
    ++handled;
    sendersWaited = waiting.WaitUntilTheyWait();  // queued behind this one, past their spin
    hv::DeallocateHWnd(window);
    m.Result = 5;
  });
  hv::TWindowHandle kept = window;
  std::vector<intptr_t> answers(4, -1);
  std::vector<std::thread> senders;
  for (size_t t = 0; t < answers.size(); ++t)
    senders.emplace_back([&, t] {
      waiting.Started(t);
      answers[t] = hv::SendMessage(kept, 1, 0, 0);
    });
  while (handled == 0) hv::WaitAndProcessMessages(10ms);
  for (std::thread& sender : senders) sender.join();
  EXPECT_TRUE(sendersWaited) << "the senders waiting for their answers before the release";
  EXPECT_EQ(answers, std::vector<intptr_t>(4, 0));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(hv::SendMessage(kept, 1, 0, 0), 0);
}

}  // namespace
