#include "platform/notifywindow.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

namespace {

// A cross-thread wake-up (futex, and on a virtual machine an interrupt to the other
// processor) costs tens of microseconds, longer than handling a progress message. So
// while messages keep coming, the receiving thread polls for the next one for a short
// while instead of sleeping, and a sender polls for its answer before it sleeps: a
// stream of notifications then passes without a single wake-up.
constexpr auto kPollFor = std::chrono::microseconds(300);
// The longest ProcessMessages keeps an outside event loop (Qt's) from its own work.
constexpr auto kLongestDispatch = std::chrono::milliseconds(15);

enum class TOwnerState { Away, Sleeping, Dispatching };

struct TPendingSend {
  TWindowHandle Window;
  TMessage Message;
  std::atomic<bool> Done{false};
  bool SenderSleeping = false;  // guarded by the queue's lock
};

// The message queue of one thread. Senders from other threads keep it alive through
// shared ownership, so a thread that ends never leaves a sender waiting on freed memory.
struct TThreadQueue {
  std::mutex Lock;
  std::condition_variable Arrived;  // a message was queued while the owner slept
  std::condition_variable Handled;  // a message was answered or a window released
  std::deque<std::shared_ptr<TPendingSend>> Pending;
  std::vector<std::shared_ptr<TPendingSend>> Running;  // being handled now, innermost last
  std::atomic<int> PendingCount{0};
  std::atomic<TOwnerState> State{TOwnerState::Away};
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
      : Queue(std::move(queue)), FMethod(std::move(method)) {}
  const TWndMethod& Method() const { return FMethod; }
  bool Released() const { return FReleased.load(); }
  void Release() { FReleased.store(true); }

  std::shared_ptr<TThreadQueue> Queue;

private:
  TWndMethod FMethod;
  std::atomic<bool> FReleased{false};
};

namespace {

// Runs one message. The sender is answered however the procedure ends, by returning or
// by an exception, and also when the procedure releases its own window meanwhile (then
// DeallocateHWnd answers it, from the Running list).
void Run(TThreadQueue& queue, const std::shared_ptr<TPendingSend>& pending) {
  struct TAnswer {
    TThreadQueue& Queue;
    TPendingSend& Pending;
    ~TAnswer() {
      bool sleeping;
      {
        std::lock_guard<std::mutex> guard(Queue.Lock);
        Pending.Done.store(true);
        sleeping = Pending.SenderSleeping;
        Queue.Running.pop_back();
      }
      if (sleeping) Queue.Handled.notify_all();
    }
  };
  {
    std::lock_guard<std::mutex> guard(queue.Lock);
    queue.Running.push_back(pending);
  }
  TAnswer answer{queue, *pending};
  if (!pending->Window->Released()) pending->Window->Method()(pending->Message);
}

// Runs the queued messages until none came for kPollFor; false when none ran at all.
bool Dispatch(TThreadQueue& queue, std::chrono::steady_clock::time_point until) {
  bool any = false;
  auto idleSince = std::chrono::steady_clock::now();
  for (;;) {
    std::shared_ptr<TPendingSend> pending;
    if (queue.PendingCount.load() > 0) {
      std::lock_guard<std::mutex> guard(queue.Lock);
      if (!queue.Pending.empty()) {
        pending = queue.Pending.front();
        queue.Pending.pop_front();
        queue.PendingCount.fetch_sub(1);
      }
    }
    if (pending) {
      // The procedure runs unlocked: it may send messages itself or release windows.
      Run(queue, pending);
      any = true;
      idleSince = std::chrono::steady_clock::now();
      if (idleSince > until) return any;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!any || now - idleSince > kPollFor || now > until) return any;
    std::this_thread::yield();
  }
}

}  // namespace

TWindowHandle AllocateHWnd(TWndMethod method) {
  return std::make_shared<TNotifyWindowState>(std::move(method), CurrentQueue());
}

void DeallocateHWnd(TWindowHandle& window) {
  if (!window) return;
  auto queue = window->Queue;
  {
    std::lock_guard<std::mutex> guard(queue->Lock);
    window->Release();
    for (auto it = queue->Pending.begin(); it != queue->Pending.end();) {
      if ((*it)->Window == window) {
        (*it)->Done.store(true);
        it = queue->Pending.erase(it);
        queue->PendingCount.fetch_sub(1);
      } else {
        ++it;
      }
    }
    // A window released from inside its own procedure: the sender of the message being
    // handled is let go too, or it would wait for an answer from a window that is gone.
    for (auto& running : queue->Running)
      if (running->Window == window) running->Done.store(true);
  }
  queue->Handled.notify_all();
  window.reset();
}

intptr_t DefWindowProc(const TWindowHandle&, TMessage&) { return 0; }

intptr_t SendMessage(const TWindowHandle& window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!window) return 0;
  auto queue = window->Queue;
  if (queue->Owner == std::this_thread::get_id()) {
    if (window->Released()) return 0;
    TMessage message{msg, wParam, lParam, 0};
    window->Method()(message);
    return message.Result;
  }
  auto pending = std::make_shared<TPendingSend>();
  pending->Window = window;
  pending->Message = TMessage{msg, wParam, lParam, 0};
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> guard(queue->Lock);
    if (window->Released()) return 0;
    queue->Pending.push_back(pending);
    queue->PendingCount.fetch_add(1);
    waker = queue->Waker;
  }
  // Either the owner is dispatching and will see the message, or it is told: the count
  // was raised before the state is read, and the owner lowers its state before it
  // reads the count again (both sequentially consistent).
  switch (queue->State.load()) {
    case TOwnerState::Sleeping:
      queue->Arrived.notify_one();
      break;
    case TOwnerState::Away:
      queue->Arrived.notify_one();
      if (waker) waker();
      break;
    case TOwnerState::Dispatching:
      break;
  }
  const auto pollUntil = std::chrono::steady_clock::now() + kPollFor;
  while (!pending->Done.load() && std::chrono::steady_clock::now() < pollUntil) std::this_thread::yield();
  std::unique_lock<std::mutex> lock(queue->Lock);
  pending->SenderSleeping = true;
  queue->Handled.wait(lock, [&] { return pending->Done.load(); });
  return pending->Message.Result;
}

bool ProcessMessages() {
  auto queue = CurrentQueue();
  const auto until = std::chrono::steady_clock::now() + kLongestDispatch;
  bool any = false;
  for (;;) {
    queue->State.store(TOwnerState::Dispatching);
    any = Dispatch(*queue, until) || any;
    queue->State.store(TOwnerState::Away);
    if (queue->PendingCount.load() == 0) return any;
    if (std::chrono::steady_clock::now() > until) {
      // Back to the outside loop for a moment; it is asked to call again.
      std::function<void()> waker;
      {
        std::lock_guard<std::mutex> guard(queue->Lock);
        waker = queue->Waker;
      }
      if (waker) waker();
      return any;
    }
  }
}

bool WaitAndProcessMessages(std::chrono::milliseconds timeout) {
  auto queue = CurrentQueue();
  {
    std::unique_lock<std::mutex> lock(queue->Lock);
    queue->State.store(TOwnerState::Sleeping);
    queue->Arrived.wait_for(lock, timeout, [&] { return queue->PendingCount.load() > 0; });
  }
  return ProcessMessages();
}

void SetMessageWaker(std::function<void()> waker) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(queue->Lock);
  queue->Waker = std::move(waker);
}

}  // namespace hv
