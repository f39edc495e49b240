#pragma once
#include <string>
#include <vector>

namespace hvtest {

// File names this system allows that a careless program trips over (spaces, a leading
// dot, and per system: a newline and bytes that are no UTF-8 on Linux; names outside any
// code page and beyond the basic plane on Windows). UTF-8, as the engine takes them.
std::vector<std::string> AwkwardNames();

}  // namespace hvtest
