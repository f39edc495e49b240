/*
 * Carries messages between threads and hands the answer back to the sender. Each thread has one
 * queue, shared by the windows it creates; a send from another thread puts a record there and
 * sleeps until the record is marked done, either by the owner's dispatch or by the release of the
 * window. The queue's lock guards the list, the waker and the done marks, and is not held while a
 * window procedure or a waker runs.
 */
#include "platform/notifywindow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace hv {

namespace {

// Owned by both the sender and the queue; the procedure writes its Result into Message here, where
// the sender reads it after Done.
struct TPendingSend {
  TWindowHandle Window;
  TMessage Message;
  bool Done = false;
};

// The message queue of one thread. Senders from other threads keep it alive through
// shared ownership, so a thread that ends never leaves a sender waiting on freed memory.
struct TThreadQueue {
  std::mutex Lock;
  std::condition_variable Arrived;  // a message was queued (the owner waits on it)
  std::condition_variable Handled;  // a message was answered or a window released
  std::deque<std::shared_ptr<TPendingSend>> Pending;
  std::function<void()> Waker;
  std::thread::id Owner;
};

std::shared_ptr<TThreadQueue> CurrentQueue() {
  thread_local std::shared_ptr<TThreadQueue> queue = [] {
    auto q = std::make_shared<TThreadQueue>();
    q->Owner = std::this_thread::get_id();
    return q;
  }();
  return queue;
}

}  // namespace

class TNotifyWindowState {
public:
  TNotifyWindowState(TWndMethod method, std::shared_ptr<TThreadQueue> queue)
      : Method(std::move(method)), Queue(std::move(queue)) {}
  TWndMethod Method;
  std::shared_ptr<TThreadQueue> Queue;
  bool Released = false;  // guarded by Queue->Lock
};

TWindowHandle AllocateHWnd(TWndMethod method) {
  return std::make_shared<TNotifyWindowState>(std::move(method), CurrentQueue());
}

void DeallocateHWnd(TWindowHandle& window) {
  if (!window) return;
  auto queue = window->Queue;
  {
    std::lock_guard<std::mutex> guard(queue->Lock);
    window->Released = true;
    for (auto it = queue->Pending.begin(); it != queue->Pending.end();) {
      if ((*it)->Window == window) {
        (*it)->Done = true;
        // The message was never run, so its Result is still 0, and that is what the sender
        // returns.
        it = queue->Pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  queue->Handled.notify_all();
  window.reset();
}

intptr_t DefWindowProc(const TWindowHandle&, TMessage&) { return 0; }

intptr_t SendMessage(const TWindowHandle& window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!window) return 0;
  auto queue = window->Queue;
  // The owner must not queue to itself: it would wait for a dispatch only it can run.
  if (queue->Owner == std::this_thread::get_id()) {
    if (window->Released) return 0;
    TMessage message{msg, wParam, lParam, 0};
    window->Method(message);
    return message.Result;
  }
  auto pending = std::make_shared<TPendingSend>();
  pending->Window = window;
  pending->Message = TMessage{msg, wParam, lParam, 0};
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> guard(queue->Lock);
    // Checked under the same lock as the push: a release either comes first and is seen here, or
    // comes later and finds the record. Otherwise the sender could wait forever.
    if (window->Released) return 0;
    queue->Pending.push_back(pending);
    waker = queue->Waker;
  }
  queue->Arrived.notify_one();
  if (waker) waker();
  std::unique_lock<std::mutex> lock(queue->Lock);
  // All senders to this thread share Handled, so each tests its own record. The test also covers
  // an answer given before the wait began.
  queue->Handled.wait(lock, [&] { return pending->Done; });
  return pending->Message.Result;
}

bool ProcessMessages() {
  auto queue = CurrentQueue();
  bool any = false;
  for (;;) {
    std::shared_ptr<TPendingSend> pending;
    {
      std::lock_guard<std::mutex> guard(queue->Lock);
      if (queue->Pending.empty()) break;
      pending = queue->Pending.front();
      // Removed before it runs, so a nested ProcessMessages call from the procedure does not run
      // it twice.
      queue->Pending.pop_front();
    }
    // The procedure runs unlocked: it may send messages itself or release windows.
    if (!pending->Window->Released) pending->Window->Method(pending->Message);
    {
      std::lock_guard<std::mutex> guard(queue->Lock);
      pending->Done = true;
    }
    queue->Handled.notify_all();
    any = true;
  }
  return any;
}

bool WaitAndProcessMessages(std::chrono::milliseconds timeout) {
  auto queue = CurrentQueue();
  {
    std::unique_lock<std::mutex> lock(queue->Lock);
    queue->Arrived.wait_for(lock, timeout, [&] { return !queue->Pending.empty(); });
  }
  return ProcessMessages();
}

void SetMessageWaker(std::function<void()> waker) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(queue->Lock);
  queue->Waker = std::move(waker);
}

}  // namespace hv
