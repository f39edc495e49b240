#pragma once
// The system's header, as every Windows file of the program includes it. windows.h makes
// macros of a few names that the program uses for its own: SendMessage and DefWindowProc
// (for their W entry points; the notification window's functions bear those names) and
// WM_APP (the engine's notifications are numbered from a constant of that name). They are
// removed here, so that the program's names mean the same whatever was included first.
// The system's WM_APP stays as kSystemWmApp, for the check that the engine's agrees.
#include <windows.h>

#undef SendMessage
#undef DefWindowProc

namespace hv {

inline constexpr UINT kSystemWmApp = WM_APP;

}  // namespace hv

#undef WM_APP
