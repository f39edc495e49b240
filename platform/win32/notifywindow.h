#pragma once
#include <windows.h>

#include "platform/notifywindow.h"

namespace hv {

// The system's window behind a notification window: a message-only window (its parent
// is HWND_MESSAGE) of the thread that allocated it; nullptr once it is released.
HWND NotifyWindowHandle(const TWindowHandle& window);

}  // namespace hv
