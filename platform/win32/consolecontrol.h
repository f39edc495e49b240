#pragma once
#include "platform/win32/windowsapi.h"

namespace hv {

// The console control handler that a live TStopSignals (stopsignals.h) registers, for
// tests that hand it an event the console cannot send on demand (closing the window).
// Ctrl+C and Ctrl+Break request the stop and return at once; closing the console, signing
// out and shutting down request it and return only once the object is gone, that is once
// the run has stopped between two files. Called by the system in a thread of its own.
BOOL WINAPI OnConsoleControl(DWORD event);

}  // namespace hv
