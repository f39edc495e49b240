#include "platform/win32/widepath.h"

#include "platform/win32/windowsapi.h"

#include <algorithm>
#include <string_view>

namespace hv {

namespace {

bool IsSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The generalised UTF-8 encoder, used only when the text holds a lone surrogate.
std::string NarrowLoose(const std::wstring& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    unsigned cp = static_cast<unsigned>(utf16[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size()) {
      const unsigned low = static_cast<unsigned>(utf16[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Its decoder: a lone surrogate's three bytes give the unit back; a byte that starts no
// valid sequence becomes U+FFFD.
std::wstring WidenLoose(const std::string& utf8) {
  std::wstring out;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const auto follows = [&](size_t i) { return i < utf8.size() && (byte(i) & 0xC0) == 0x80; };
  for (size_t i = 0; i < utf8.size();) {
    const unsigned lead = byte(i);
    unsigned cp = 0xFFFD;
    size_t length = 1;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead < 0xE0 && follows(i + 1)) {
      cp = ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      length = 2;
    } else if (lead >= 0xE0 && lead < 0xF0 && follows(i + 1) && follows(i + 2)) {
      const unsigned value = ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      if (value >= 0x800) {
        cp = value;
        length = 3;
      }
    } else if (lead >= 0xF0 && lead < 0xF5 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
      const unsigned value = ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                             ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      if (value >= 0x10000 && value <= 0x10FFFF) {
        cp = value;
        length = 4;
      }
    }
    if (cp >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
    i += length;
  }
  return out;
}

// "X:\..." or "\\server\share\...", with no empty, "." or ".." step after its root.
bool IsPlainAbsolute(const std::wstring& path) {
  size_t start = 0;
  const wchar_t drive = static_cast<wchar_t>(path.empty() ? 0 : path[0] | 0x20);
  if (path.size() >= 3 && drive >= L'a' && drive <= L'z' && path[1] == L':' && path[2] == L'\\') {
    start = 3;
  } else if (path.rfind(L"\\\\", 0) == 0) {
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return false;
    const size_t share = path.find(L'\\', server + 1);
    if (share == server + 1) return false;
    if (share == std::wstring::npos) return true;
    start = share + 1;
  } else {
    return false;
  }
  while (start < path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view step(path.data() + start, end - start);
    if (step.empty() || step == L"." || step == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return WidenLoose(utf8);
  std::wstring out(static_cast<size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), needed);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  if (std::any_of(utf16.begin(), utf16.end(), [](wchar_t c) { return IsSurrogate(static_cast<unsigned>(c)); })) {
    // Paired surrogates are fine for the system's converter, lone ones are not.
    const int size = static_cast<int>(utf16.size());
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr) <= 0)
      return NarrowLoose(utf16);
  }
  const int size = static_cast<int>(utf16.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  // The prefixed form is taken literally: a name keeps a final dot or space, and "aux.sav"
  // or "con" is a file, not a device. A path that is absolute with no "." or ".." step
  // (every path the engine builds) is prefixed as it is; any other is made full first,
  // which resolves those steps (and drops a final dot or space, as the plain form would).
  std::wstring full;
  if (IsPlainAbsolute(wide)) {
    full = wide;
  } else {
    full.assign(wide.size() + MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return wide;
      if (length < full.size()) {
        full.resize(length);
        break;
      }
      full.resize(length + 1);
    }
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  }
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace hv
