#pragma once
#include <cstddef>
#include <string>

namespace hvtest {

// n pseudo-random bytes, the same for the same seed on every system and every run.
inline std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace hvtest
