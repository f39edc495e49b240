/*
 * Lowers UTF-8 text one code point at a time: LowerCaseText decodes a sequence, maps it through
 * the C library's towlower_l and encodes the result again. Bytes that form no valid sequence pass
 * through unchanged, so input of any kind is accepted and nothing is dropped. The locale is made
 * once and shared by all calls.
 */
#include "platform/textcase.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace hv {

namespace {

// The C library's case rules for all of Unicode, whatever the process's own locale: those
// of C.UTF-8 where the system has it, else none beyond ASCII.
locale_t UnicodeLocale() {
  // Null when the system lacks this locale, and that result is kept too; LowerCase then maps A to
  // Z only.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

// The length of the valid UTF-8 sequence at text[at], with its code point; 0 when none
// starts there.
size_t DecodeAt(const std::string& text, size_t at, char32_t& code) {
  // The cast matters: where char is signed, bytes from 0x80 up would compare as negative numbers.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    // The lead byte sets the length, its own payload bits and the least code point that needs that
    // length. 0xC0 and 0xC1 are left out, as they could only begin an overlong form of ASCII.
    return 1;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // The caller keeps at below size(), so the subtraction cannot wrap.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 89 gives 3, then (3 << 6) | 9 = 0xC9.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the end of Unicode, and
  // surrogates.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
  return length;
}

// The reverse of DecodeAt: 0xE9 becomes 0xC0 | 3 = C3 and 0x80 | 0x29 = A9. It does not check the
// code point.
void Encode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t LowerCase(char32_t code) {
  if (const locale_t locale = UnicodeLocale()) return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), locale));
  return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

}  // namespace

std::string LowerCaseText(const std::string& utf8) {
  std::string lower;
  lower.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    const size_t length = DecodeAt(utf8, at, code);
    if (length == 0) {
      // Advances by a single byte, so a valid sequence right after a broken one is still
      // recognised.
      lower += utf8[at++];
      continue;
    }
    Encode(LowerCase(code), lower);
    // Moves by the length read, not the length written, as the two cases of a letter may differ in
    // size.
    at += length;
  }
  return lower;
}

}  // namespace hv
