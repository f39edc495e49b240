/*
 * Starts and joins one worker thread per object.
 */
#include "base/thread.h"

namespace hv {

TThread::~TThread() { WaitFor(); }

void TThread::Resume() {
  // After a join only FFinished still prevents a second run.
  if (FThread.joinable() || FFinished.load()) return;
  FThread = std::thread([this] {
    Execute();
    FFinished.store(true);
  });
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

}  // namespace hv
