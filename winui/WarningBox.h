#pragma once
#include "platform/win32/windowsapi.h"

#include <string>

namespace hv {

// The answers of a message box.
enum class TModalResult { Yes, No, Cancel };

// The warning box, a dialog of its own (class "#32770") because the system's message box
// has no Yes/No box that Escape and the close box can answer: caption "Warning", the
// system's warning icon at the left of text (lines separated by "\r\n", wrapped at half
// the screen's width), then folder on a line of its own, shown whole where it fits and
// shortened in its middle where it does not, then after (wrapped as text is), each set
// apart by an empty line; below them the buttons "&Yes" and "&No",
// centred, in that order. Yes has the focus and is the default button; No is the cancel
// button, also chosen by Escape (No); the close box answers Cancel. It is set in the
// system's message font, placed at the centre of the screen, and owned by owner, which is
// disabled while it is open. Window thread only.
TModalResult WarningYesNo(HWND owner, const std::wstring& text, const std::wstring& folder,
                          const std::wstring& after = {});

// folder as the box's line shows it: characters that would break the line (control
// characters, line and paragraph separators) replaced by U+FFFD.
std::wstring WarningBoxLine(const std::wstring& folder);

}  // namespace hv
