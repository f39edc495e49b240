#pragma once

namespace hv {

// The kind of system the program runs on, as the running kernel reports itself (not as a
// compatibility layer or a program's manifest would have it).
enum class TSystemFamily { Linux, WindowsNT, Other };

TSystemFamily RunningSystemFamily();

}  // namespace hv
