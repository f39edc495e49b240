/*
 * Runs a pass in its own thread and passes its progress to the calling thread through a locked
 * queue. The calling thread takes all waiting events at once and tells target outside the lock.
 * Closing the queue ends the delivery loop once it is drained.
 */
#include "engine/progressrelay.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

namespace {

// A replacement travels with its file: DuplicateReplaced and then FileProcessed(7) are queued as
// {7, true}.
struct TFileEvent {
  int32_t Processed;
  bool Replaced;
};

// Events of the pass thread, waiting for the calling thread.
class TEventQueue : public TReplaceObserver {
public:
  void DuplicateReplaced() override { FReplaced = true; }
  void FileProcessed(int32_t processed) override {
    bool wake;
    {
      std::lock_guard<std::mutex> guard(FLock);
      // The receiver waits only while the queue is empty, so only the first event put into an
      // empty queue needs to wake it.
      wake = FEvents.empty();
      FEvents.push_back({processed, FReplaced});
    }
    FReplaced = false;
    if (wake) FChanged.notify_one();
  }
  void Close() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FClosed = true;
    }
    FChanged.notify_one();
  }
  // Takes every waiting event; false once the pass has ended and none is left.
  bool Take(std::vector<TFileEvent>& events) {
    events.clear();
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return !FEvents.empty() || FClosed; });
    // The swap keeps the lock short and leaves the cleared vector, with its capacity, for the pass
    // thread to fill.
    events.swap(FEvents);
    return !events.empty();
  }

private:
  bool FReplaced = false;  // pass thread only
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TFileEvent> FEvents;
  bool FClosed = false;
};

}  // namespace

void RunRelayed(const std::function<void(TReplaceObserver&)>& pass, TReplaceObserver& target) {
  TEventQueue queue;
  std::thread passThread([&] {
    pass(queue);
    queue.Close();
  });
  std::vector<TFileEvent> events;
  while (queue.Take(events))
    for (const TFileEvent& event : events) {
      if (event.Replaced) target.DuplicateReplaced();
      target.FileProcessed(event.Processed);
    }
  // The pass thread may still be inside Close when the last Take returns; queue must outlive it.
  passThread.join();
}

}  // namespace hv
