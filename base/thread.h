#pragma once
#include <atomic>
#include <thread>

namespace hv {

// A thread of its own for one piece of work, created suspended and started by Resume().
// Execute() runs in the new thread; every other member is called from the thread that owns
// the object. A derived class must call WaitFor() in its destructor, so that Execute()
// never runs on a half-destroyed object.
class TThread {
public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  // Asks Execute() to stop at its next safe point; it is never forced.
  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }
  // Blocks until Execute() has returned; returns at once when the thread never started.
  void WaitFor();

protected:
  virtual void Execute() = 0;
  const std::atomic<bool>& TerminatedFlag() const { return FTerminated; }

private:
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
};

}  // namespace hv
