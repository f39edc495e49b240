#pragma once

namespace hv {

// Registers the common controls' window classes (push buttons, check boxes, the progress
// bar, tool tips) from the version the program's manifest names, so that they take the
// system's visual style. Call before the first window is created; later calls do nothing.
// Window thread only.
void InitCommonControls();

}  // namespace hv
