// The worker thread base: Execute in a thread of its own, started by Resume, stopped only
// by asking.
#include "base/thread.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class TRecordingThread : public hv::TThread {
public:
  // Execute uses RanIn and Rounds, so the thread must have ended before these members are
  // destroyed.
  ~TRecordingThread() override { WaitFor(); }
  std::thread::id RanIn;
  int Rounds = 0;

protected:
  void Execute() override {
    RanIn = std::this_thread::get_id();
    // The cap ends the loop even if no stop request arrives; a count below it shows that the
    // request did.
    while (!Terminated() && Rounds < 1000000) {
      ++Rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST(Thread, ExecuteRunsInAThreadOfItsOwnUntilAskedToStop) {
  TRecordingThread thread;
  EXPECT_FALSE(thread.Finished());
  thread.Resume();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_NE(thread.RanIn, std::this_thread::get_id());
  EXPECT_LT(thread.Rounds, 1000000);
}

TEST(Thread, WaitForReturnsAtOnceForAThreadNeverStarted) {
  TRecordingThread thread;
  thread.WaitFor();
  EXPECT_FALSE(thread.Finished());
  EXPECT_EQ(thread.Rounds, 0);
}

TEST(Thread, ResumeStartsTheWorkOnlyOnce) {
  TRecordingThread thread;
  // Asked to stop before it starts, Execute still runs but does no round, so Rounds stays 0 while
  // Finished turns true.
  thread.Terminate();
  thread.Resume();
  thread.WaitFor();
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.Rounds, 0);
}

}  // namespace
