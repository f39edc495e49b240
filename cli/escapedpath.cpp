#include "cli/escapedpath.h"

#include <cstdint>

#include "platform/pathrules.h"

namespace hv {

namespace {

// The length of the well-formed UTF-8 sequence starting at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  size_t n;
  uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  // C1 controls (U+0080..U+009F) act on a terminal as C0 ones do: escaped byte by byte.
  if (n == 2 && b0 == 0xC2 && byte(i + 1) <= 0x9F) return 0;
  return n;
}

void AppendHex(std::string& out, uint8_t b) {
  constexpr const char* kDigits = "0123456789abcdef";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

}  // namespace

std::string EscapedPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const auto b = static_cast<uint8_t>(path[i]);
    if (b == '\\' && !IsPathSeparator('\\')) {
      // Where a backslash separates folders (Windows) no name holds one, and the path is
      // shown as the user writes it.
      out += "\\\\";
      ++i;
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
    } else if (b < 0x80) {
      AppendHex(out, b);
      ++i;
    } else if (const size_t n = Utf8Length(path, i)) {
      out.append(path, i, n);
      i += n;
    } else {
      AppendHex(out, b);
      ++i;
    }
  }
  return out;
}

std::string LeftLine(const std::string& path, TLeftReason reason) {
  return std::string("left: ") + LeftReasonText(reason) + ": " + EscapedPath(path) + "\n";
}

std::string WouldLinkLine(const std::string& copy, const std::string& first) {
  return "would link: " + EscapedPath(copy) + " -> " + EscapedPath(first) + "\n";
}

}  // namespace hv
