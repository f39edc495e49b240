#pragma once

namespace hv {

// Takes the desktop's native look for every window of the program: its widget style,
// palette and fonts as the desktop's platform theme gives them, rather than the toolkit's
// built-in defaults. Call once, before the application object is created (later calls
// do nothing). Main thread only.
void InitCommonControls();

}  // namespace hv
