#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace hv {

// One message as the receiving window procedure sees it; Result is its answer.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

class TNotifyWindowState;
// A hidden notification window. The handle stays safe to use after the window is gone:
// messages sent to a released window answer 0.
using TWindowHandle = std::shared_ptr<TNotifyWindowState>;

// Creates a notification window bound to the calling thread: its window procedure only
// ever runs in that thread, from that thread's message dispatch.
TWindowHandle AllocateHWnd(TWndMethod method);

// Releases the window. Senders blocked on it return 0 at once; later sends answer 0.
// Must be called from the thread that created the window.
void DeallocateHWnd(TWindowHandle& window);

// Synchronous send: from the window's own thread the procedure runs directly; from any
// other thread the message is queued for the window's thread and the caller blocks until
// that thread has run the procedure (or the window was released), then gets its answer.
intptr_t SendMessage(const TWindowHandle& window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Default processing of a message no procedure handles: answers 0.
intptr_t DefWindowProc(const TWindowHandle& window, TMessage& message);

// --- The calling thread's message dispatch --------------------------------------------

// Runs every message queued for the calling thread's windows; true when any ran.
bool ProcessMessages();

// Blocks up to timeout until a message is queued for the calling thread, then runs the
// queued messages; true when any ran.
bool WaitAndProcessMessages(std::chrono::milliseconds timeout);

// An event loop other than the layer's own (Qt's) plugs in here: waker is called from a
// sending thread each time a message is queued for the calling thread, and must arrange
// for ProcessMessages() to be called in this thread soon. An empty waker removes it.
void SetMessageWaker(std::function<void()> waker);

}  // namespace hv
