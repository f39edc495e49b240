#include "platform/win32/notifywindow.h"

#include "platform/win32/windowbase.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <vector>

namespace hv {

namespace {

constexpr wchar_t kWindowClass[] = L"HVSaveGameNotifyWindow";
// The longest ProcessMessages keeps an outside event loop (Qt's) from its own work.
constexpr auto kLongestDispatch = std::chrono::milliseconds(15);

// What a thread shares with the threads that send to its windows.
struct TThreadShared {
  std::mutex Lock;
  std::function<void()> Waker;
};

std::shared_ptr<TThreadShared> CurrentShared() {
  thread_local std::shared_ptr<TThreadShared> shared = std::make_shared<TThreadShared>();
  return shared;
}

// One call of a window procedure, innermost last, in the window's thread.
struct TFrame {
  const TNotifyWindowState* State;
  bool FromSender;  // the message came from another thread's SendMessageW
  bool Replied;     // that sender has been answered (ReplyMessage) already
};

thread_local std::vector<TFrame*> tFrames;
thread_local unsigned tProceduresRun = 0;
// An exception may not unwind through the system's frames between the dispatch and the
// procedure: it is kept here and thrown again once the dispatching call has returned.
thread_local std::exception_ptr tEscaped;

void RethrowEscaped() {
  if (!tEscaped) return;
  std::exception_ptr escaped = std::move(tEscaped);
  tEscaped = nullptr;
  std::rethrow_exception(escaped);
}

}  // namespace

class TNotifyWindowState : public std::enable_shared_from_this<TNotifyWindowState>,
                           public TWindowBase<TNotifyWindowState> {
public:
  TNotifyWindowState(TWndMethod method, std::shared_ptr<TThreadShared> shared)
      : Method(std::move(method)), Shared(std::move(shared)), OwnerThread(::GetCurrentThreadId()),
        SenderLeft(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~TNotifyWindowState() {
    // Released by DeallocateHWnd in the normal course; a window whose last handle went
    // without it is unhooked from this object before it goes.
    if (FHandle && !Released) {
      const HWND window = Unbind();
      if (::GetCurrentThreadId() == OwnerThread)
        ::DestroyWindow(window);
      else
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (SenderLeft) ::CloseHandle(SenderLeft);
  }

  // Makes the message-only window; until it is made its messages get the default
  // processing, as those of a released window do.
  void Create() {
    if (!CreateBound({kWindowClass}, {0, L"", 0, 0, 0, 0, 0, HWND_MESSAGE})) return;
    std::lock_guard<std::mutex> guard(Lock);
    Released = false;
  }
  HWND Window() const { return FHandle; }
  using TWindowBase::Destroy;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  const TWndMethod Method;
  const std::shared_ptr<TThreadShared> Shared;
  const DWORD OwnerThread;
  const HANDLE SenderLeft;  // set each time a sender from another thread leaves

  std::mutex Lock;
  bool Released = true;  // guarded by Lock (written only in the owner thread): until made, and from release on
  int Senders = 0;       // guarded by Lock: other threads inside SendMessage to this window
};

LRESULT TNotifyWindowState::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Held for the whole call: the procedure may release the window and drop the last
  // other handle to it.
  const std::shared_ptr<TNotifyWindowState> state = weak_from_this().lock();
  if (!state) return DefaultMessage(msg, wParam, lParam);
  {
    std::lock_guard<std::mutex> guard(state->Lock);
    // A message that reaches a released window answers 0 (its sender is let go).
    if (state->Released) return DefaultMessage(msg, wParam, lParam);
  }
  TFrame frame{state.get(), (::InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND, false};
  tFrames.push_back(&frame);
  struct TPop {
    ~TPop() { tFrames.pop_back(); }
  } pop;
  ++tProceduresRun;
  TMessage message{msg, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam), 0};
  try {
    state->Method(message);
  } catch (...) {
    if (!tEscaped) tEscaped = std::current_exception();
    return 0;
  }
  return frame.Replied ? 0 : static_cast<LRESULT>(message.Result);
}

HWND NotifyWindowHandle(const TWindowHandle& window) {
  if (!window) return nullptr;
  std::lock_guard<std::mutex> guard(window->Lock);
  return window->Released ? nullptr : window->Window();
}

TWindowHandle AllocateHWnd(TWndMethod method) {
  auto state = std::make_shared<TNotifyWindowState>(std::move(method), CurrentShared());
  // Without a window there is nothing to deliver to: the handle answers 0 throughout.
  state->Create();
  return state;
}

void DeallocateHWnd(TWindowHandle& window) {
  if (!window) return;
  const std::shared_ptr<TNotifyWindowState> state = window;
  window.reset();
  {
    std::lock_guard<std::mutex> guard(state->Lock);
    if (state->Released) return;
    state->Released = true;
  }
  // Senders whose message this thread is handling now, further down its stack: they are
  // answered when their call returns. The innermost call, if it is one of them, is
  // answered here (a procedure that releases its own window, as a completion handler
  // that destroys the component does, would otherwise keep its sender waiting while the
  // owner goes on to wait for the sender's thread: a deadlock).
  int held = 0;
  for (TFrame* frame : tFrames)
    if (frame->State == state.get() && frame->FromSender && !frame->Replied) ++held;
  if (!tFrames.empty() && tFrames.back()->State == state.get() && tFrames.back()->FromSender &&
      !tFrames.back()->Replied) {
    ::ReplyMessage(0);
    tFrames.back()->Replied = true;
    --held;
  }
  // Every other sender is blocked in SendMessageW, or about to call it, on a window that
  // still exists: each is answered 0 by the procedure (the window is released) once this
  // thread takes its message, so the window is destroyed only after all of them have
  // left. Destroying it first would leave them waiting for a thread that may never take
  // a message again.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      if (state->Senders <= held) break;
    }
    const DWORD woke = ::MsgWaitForMultipleObjectsEx(1, &state->SenderLeft, INFINITE, QS_SENDMESSAGE,
                                                     MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 + 1) {
      MSG msg;
      // An exception of another window's procedure waits for the next dispatch: a
      // release, called from destructors too, does not throw.
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    } else if (woke == WAIT_FAILED) {
      break;
    }
  }
  state->Destroy();
}

intptr_t DefWindowProc(const TWindowHandle& window, TMessage& message) {
  const HWND hwnd = NotifyWindowHandle(window);
  if (!hwnd) return 0;
  return static_cast<intptr_t>(::DefWindowProcW(hwnd, message.Msg, message.WParam, message.LParam));
}

intptr_t SendMessage(const TWindowHandle& window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!window) return 0;
  if (window->OwnerThread == ::GetCurrentThreadId()) {
    {
      std::lock_guard<std::mutex> guard(window->Lock);
      if (window->Released) return 0;
    }
    TMessage message{msg, wParam, lParam, 0};
    window->Method(message);
    return message.Result;
  }
  {
    std::lock_guard<std::mutex> guard(window->Lock);
    if (window->Released) return 0;
    ++window->Senders;
  }
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> guard(window->Shared->Lock);
    waker = window->Shared->Waker;
  }
  if (waker) waker();
  const LRESULT answer = ::SendMessageW(window->Window(), msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  {
    std::lock_guard<std::mutex> guard(window->Lock);
    --window->Senders;
  }
  ::SetEvent(window->SenderLeft);
  return static_cast<intptr_t>(answer);
}

bool ProcessMessages() {
  const unsigned before = tProceduresRun;
  const auto until = std::chrono::steady_clock::now() + kLongestDispatch;
  bool dispatched = false;
  MSG msg;
  // PeekMessageW runs the messages other threads sent before it looks at posted ones.
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not this layer's to take: left for the loop that waits for it.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    RethrowEscaped();
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    RethrowEscaped();
    dispatched = true;
    if (std::chrono::steady_clock::now() > until) break;
  }
  RethrowEscaped();
  return dispatched || tProceduresRun != before;
}

bool WaitAndProcessMessages(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count() < 0 ? 0 : static_cast<DWORD>(timeout.count());
  ::MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return ProcessMessages();
}

void SetMessageWaker(std::function<void()> waker) {
  auto shared = CurrentShared();
  std::lock_guard<std::mutex> guard(shared->Lock);
  shared->Waker = std::move(waker);
}

}  // namespace hv
