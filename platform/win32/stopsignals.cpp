#include "platform/stopsignals.h"

#include "platform/win32/windowsapi.h"

#include <atomic>
#include <csignal>

#include "platform/win32/consolecontrol.h"

namespace hv {

namespace {

// The system's handler takes no context: the request lives here, for the one live object.
// The handler runs in a thread the system starts for it.
std::atomic<int> gReceived{0};
// Set (manual reset) when the live object goes, that is when the run has stopped; made by
// the first object and kept for the process.
HANDLE gStopped = nullptr;

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
  int none = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A second request goes on to the system's handler, which ends the process at once.
      return gReceived.compare_exchange_strong(none, SIGINT) ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as the handler returns (or after its few
      // seconds of grace), so the handler waits here until the run has stopped between two
      // files and the object is gone. A Ctrl+C received before keeps its status.
      gReceived.compare_exchange_strong(none, SIGTERM);
      ::WaitForSingleObject(gStopped, INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

TStopSignals::TStopSignals() {
  gReceived.store(0);
  if (gStopped == nullptr) gStopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(gStopped);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TStopSignals::~TStopSignals() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  ::SetEvent(gStopped);
}

bool TStopSignals::Requested() const { return gReceived != 0; }

int TStopSignals::Signal() const { return gReceived; }

}  // namespace hv
