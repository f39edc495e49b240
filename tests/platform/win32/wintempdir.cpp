/*
 * Gives a test a new folder under the system's temporary folder and removes it with its contents
 * when the object ends. The constructor keeps the path as UTF-8 with forward slashes, and the
 * destructor turns it back into the system's form.
 */
#include "tests/platform/win32/wintempdir.h"

#include "platform/win32/windowsapi.h"

#include <algorithm>
#include <atomic>

#include "platform/win32/widepath.h"

namespace hvtest {

namespace {

void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = dir + L"\\" + name;
      // A folder that is a reparse point is not entered, so what it points to outside the tree
      // keeps its contents.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(full);
      } else {
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(full.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace

TWinTempDir::TWinTempDir() {
  wchar_t base[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, base);
  // Process ids repeat across Wine sessions: the tick count and a counter make it unique.
  static std::atomic<unsigned> counter{0};
  for (;;) {
    std::wstring dir = std::wstring(base) + L"hvtest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter);
    // A name already taken makes this fail, and the next round tries another counter value.
    if (::CreateDirectoryW(dir.c_str(), nullptr)) {
      FPath = hv::Narrow(dir);
      std::replace(FPath.begin(), FPath.end(), '\\', '/');
      return;
    }
  }
}

TWinTempDir::~TWinTempDir() {
  std::wstring dir = hv::Widen(FPath);
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  // The prefix lets paths beyond MAX_PATH be removed, but it needs backslashes throughout.
  RemoveTree(L"\\\\?\\" + dir);
}

}  // namespace hvtest
