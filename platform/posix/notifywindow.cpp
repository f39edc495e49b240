#include "platform/notifywindow.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

namespace {

// A thread with nothing to do sleeps on a futex word, and whoever gives it something to
// do wakes it. A wake-up costs a system call on each side and, on a virtual machine, an
// interrupt to the sleeper's processor: tens of microseconds, longer than handling a
// progress message, and longer than a worker takes over a small file. So each side first
// spins for a moment where the answer or the next message is likely to come soon:
// - a sender spins for its answer up to kAnswerSpin before it sleeps: a handler that
//   runs at once answers within that (a woken receiver included);
// - the receiver spins for the next message while messages come at a pace: the last one
//   was sent within kPaceSpin of the answer to the one before, as from a sender that
//   sends again the moment it is answered, or from a worker that tells its progress
//   once a file and takes well under a millisecond a file. For such a run the receiver
//   keeps a processor busy (a woken receiver would add its wake-up to every file); as
//   soon as a message comes further apart, it sleeps at once, so a worker that does long
//   work between its messages (large files, a hundred progress steps) costs no spin.
// The pace is judged by the send's own time, not by when the receiver took it, so that
// a receiver slow to wake does not take a paced run for single messages.
// A spin first only pauses the processor, for kPauseFor; then it yields the processor
// between two looks: when the other thread waits to run on this same processor (a busy
// machine), pausing would only hold it off until the spin ends.
constexpr auto kAnswerSpin = std::chrono::microseconds(50);
constexpr auto kPaceSpin = std::chrono::microseconds(250);
constexpr auto kPauseFor = std::chrono::microseconds(5);
// The longest ProcessMessages keeps an outside event loop (Qt's) from its own work.
constexpr auto kLongestDispatch = std::chrono::milliseconds(15);

using TClock = std::chrono::steady_clock;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

uint32_t* FutexAddress(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while word holds expected, up to timeout when one is given (a negative one
// counts as none left). Returns early on a wake-up, a signal or a changed word alike:
// callers check their condition again.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const std::chrono::nanoseconds* timeout) {
  timespec relative{};
  if (timeout) {
    if (timeout->count() <= 0) return;
    relative.tv_sec = static_cast<time_t>(timeout->count() / 1000000000);
    relative.tv_nsec = static_cast<long>(timeout->count() % 1000000000);
  }
  ::syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_PRIVATE, expected, timeout ? &relative : nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until done() or until the time is up; true when done() held.
template <typename TDone>
bool SpinUntil(TDone done, TClock::time_point until) {
  const auto pauseUntil = std::min(TClock::now() + kPauseFor, until);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      CpuRelax();
    }
    if (TClock::now() >= pauseUntil) break;
  }
  for (;;) {
    if (done()) return true;
    if (TClock::now() >= until) return done();
    ::sched_yield();
  }
}

enum class TOwnerState { Away, Sleeping, Dispatching };

// The futex word a sender waits on: how its message ended.
enum : uint32_t { kWaiting = 0, kAnswered = 1, kReleased = 2 };

struct TPendingSend {
  TWindowHandle Window;
  TMessage Message;
  TClock::time_point Sent;
  std::atomic<uint32_t> Done{kWaiting};
  std::atomic<bool> SenderSleeping{false};
};

// Lets the sender of pending go, with the procedure's answer (kAnswered) or with 0 for a
// released window (kReleased); the first of the two holds. A released sender does not
// read the message, which its procedure may still be writing. The caller holds a
// reference to pending, so that the wake-up never touches freed memory when the sender
// returns at once.
void Answer(TPendingSend& pending, uint32_t how) {
  uint32_t waiting = kWaiting;
  // Sequentially consistent with the sender's flag: either the sender sees Done before it
  // sleeps, or this sees the flag and wakes it.
  if (!pending.Done.compare_exchange_strong(waiting, how)) return;
  if (pending.SenderSleeping.load()) FutexWakeAll(pending.Done);
}

// The message queue of one thread. Senders from other threads keep it alive through
// shared ownership, so a thread that ends never leaves a sender waiting on freed memory.
struct TThreadQueue {
  std::mutex Lock;
  std::deque<std::shared_ptr<TPendingSend>> Pending;
  std::vector<std::shared_ptr<TPendingSend>> Running;  // being handled now, innermost last
  std::atomic<int> PendingCount{0};
  std::atomic<uint32_t> Arrivals{0};  // futex word the owner sleeps on: raised per message
  std::atomic<TOwnerState> State{TOwnerState::Away};
  std::function<void()> Waker;
  std::thread::id Owner;
  // Owner thread only: when the last message was answered, and whether the one before
  // came soon after its predecessor (then the owner spins for the next one).
  TClock::time_point IdleSince{};
  bool InPace = false;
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
      {
        std::lock_guard<std::mutex> guard(Queue.Lock);
        Queue.Running.pop_back();
      }
      Answer(Pending, kAnswered);
    }
  };
  {
    std::lock_guard<std::mutex> guard(queue.Lock);
    queue.Running.push_back(pending);
  }
  TAnswer answer{queue, *pending};
  if (!pending->Window->Released()) pending->Window->Method()(pending->Message);
}

std::shared_ptr<TPendingSend> TakeNext(TThreadQueue& queue) {
  if (queue.PendingCount.load() == 0) return nullptr;
  std::lock_guard<std::mutex> guard(queue.Lock);
  if (queue.Pending.empty()) return nullptr;
  auto pending = queue.Pending.front();
  queue.Pending.pop_front();
  queue.PendingCount.fetch_sub(1);
  return pending;
}

// Runs the queued messages, and while they come at a pace waits for the next one a
// little; false when none ran at all.
bool Dispatch(TThreadQueue& queue, TClock::time_point until) {
  bool any = false;
  for (;;) {
    auto pending = TakeNext(queue);
    if (!pending) {
      if (!any || !queue.InPace) return any;
      const bool more = SpinUntil([&] { return queue.PendingCount.load() > 0; },
                                  std::min(TClock::now() + kPaceSpin, until));
      if (!more) {
        // The pace is lost: the next message has to show that it came soon again.
        queue.InPace = false;
        return any;
      }
      continue;
    }
    if (!any) queue.InPace = pending->Sent - queue.IdleSince < kPaceSpin;
    // The procedure runs unlocked: it may send messages itself or release windows.
    Run(queue, pending);
    any = true;
    queue.IdleSince = TClock::now();
    if (queue.IdleSince > until) return any;
  }
}

}  // namespace

TWindowHandle AllocateHWnd(TWndMethod method) {
  return std::make_shared<TNotifyWindowState>(std::move(method), CurrentQueue());
}

void DeallocateHWnd(TWindowHandle& window) {
  if (!window) return;
  auto queue = window->Queue;
  std::vector<std::shared_ptr<TPendingSend>> released;
  {
    std::lock_guard<std::mutex> guard(queue->Lock);
    window->Release();
    for (auto it = queue->Pending.begin(); it != queue->Pending.end();) {
      if ((*it)->Window == window) {
        released.push_back(*it);
        it = queue->Pending.erase(it);
        queue->PendingCount.fetch_sub(1);
      } else {
        ++it;
      }
    }
    // A window released from inside its own procedure: the sender of the message being
    // handled is let go too, or it would wait for an answer from a window that is gone.
    for (auto& running : queue->Running)
      if (running->Window == window) released.push_back(running);
  }
  for (auto& pending : released) Answer(*pending, kReleased);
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
  pending->Sent = TClock::now();
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> guard(queue->Lock);
    if (window->Released()) return 0;
    queue->Pending.push_back(pending);
    queue->PendingCount.fetch_add(1);
    waker = queue->Waker;
  }
  // Either the owner is dispatching and will see the message, or it is told: the count
  // and the arrivals were raised before the state is read, and the owner sets its state
  // before it reads them (all sequentially consistent).
  queue->Arrivals.fetch_add(1);
  switch (queue->State.load()) {
    case TOwnerState::Sleeping:
      FutexWakeAll(queue->Arrivals);
      break;
    case TOwnerState::Away:
      if (waker) waker();
      break;
    case TOwnerState::Dispatching:
      break;
  }
  const auto done = [&] { return pending->Done.load() != kWaiting; };
  if (!SpinUntil(done, TClock::now() + kAnswerSpin)) {
    pending->SenderSleeping.store(true);
    while (!done()) FutexWait(pending->Done, kWaiting, nullptr);
  }
  return pending->Done.load() == kAnswered ? pending->Message.Result : 0;
}

bool ProcessMessages() {
  auto queue = CurrentQueue();
  const auto until = TClock::now() + kLongestDispatch;
  bool any = false;
  for (;;) {
    queue->State.store(TOwnerState::Dispatching);
    any = Dispatch(*queue, until) || any;
    queue->State.store(TOwnerState::Away);
    if (queue->PendingCount.load() == 0) return any;
    if (TClock::now() > until) {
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
  const auto deadline = TClock::now() + timeout;
  for (;;) {
    const uint32_t seen = queue->Arrivals.load();
    queue->State.store(TOwnerState::Sleeping);
    if (queue->PendingCount.load() > 0) break;
    const std::chrono::nanoseconds left = deadline - TClock::now();
    if (left.count() <= 0) break;
    FutexWait(queue->Arrivals, seen, &left);
  }
  queue->State.store(TOwnerState::Away);
  return ProcessMessages();
}

void SetMessageWaker(std::function<void()> waker) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(queue->Lock);
  queue->Waker = std::move(waker);
}

}  // namespace hv
