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

// n bytes of repeated text records, which compress well.
inline std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "Level 3, checkpoint " + std::to_string(s.size() % 977) + ": all quiet.\n";
  s.resize(n);
  return s;
}

}  // namespace hvtest
