#pragma once
#include "platform/notifywindow.h"
#include "platform/win32/windowsapi.h"

namespace hv {

// The system's window behind a notification window: a message-only window (its parent
// is HWND_MESSAGE) of the thread that allocated it; nullptr once it is released.
HWND NotifyWindowHandle(const TWindowHandle& window);

}  // namespace hv
