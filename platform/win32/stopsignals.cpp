#include "platform/stopsignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace hv {

namespace {

// The system's handler takes no context: the request lives here, for the one live object.
// The handler runs in a thread the system starts for it.
std::atomic<int> gReceived{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  // A second request goes on to the system's handler, which ends the process at once.
  return gReceived.compare_exchange_strong(none, SIGINT) ? TRUE : FALSE;
}

}  // namespace

TStopSignals::TStopSignals() {
  gReceived.store(0);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TStopSignals::~TStopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

bool TStopSignals::Requested() const { return gReceived != 0; }

int TStopSignals::Signal() const { return gReceived; }

}  // namespace hv
