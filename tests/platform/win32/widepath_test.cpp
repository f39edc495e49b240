// UTF-8 paths of the engine against the UTF-16 file system: names outside any code page
// and paths longer than MAX_PATH reach the files they name.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <string>

#include "platform/win32/widepath.h"
#include "tests/platform/win32/wintempdir.h"

namespace {

// The names in the folder, as the system lists them, converted to UTF-8.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  // The wildcard is added after the conversion, so SystemPath sees only the folder's own path.
  const HANDLE find = ::FindFirstFileW((hv::SystemPath(dir) + L"\\*").c_str(), &entry);
  // A folder that cannot be listed looks like an empty one to the caller.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(hv::Narrow(name));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  // CREATE_NEW fails if the name already exists, so success means that this call made the file.
  const HANDLE file = ::CreateFileW(hv::SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A write that stores fewer bytes than given counts as a failure too.
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

// Returns at most the first 256 bytes, enough for the short texts written here; a file that cannot
// be opened gives a marker text in place of its contents.
std::string ReadFile(const std::string& path) {
  const HANDLE file = ::CreateFileW(hv::SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
  char buffer[256];
  DWORD read = 0;
  ::ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
  ::CloseHandle(file);
  return std::string(buffer, read);
}

TEST(WidePath, TextRoundTripsBetweenUtf8AndUtf16) {
  struct TCase {
    const char* Utf8;
    std::wstring Utf16;
  };
  // The last case lies above U+FFFF and needs two UTF-16 units: U+1F3AE less 0x10000 is 0xF3AE,
  // whose upper bits 0x3C give 0xD83C and whose lower ten bits 0x3AE give 0xDFAE.
  const TCase cases[] = {
      {"", L""},
      {"Slot 1/save.dat", L"Slot 1/save.dat"},
      {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},                                               // été
      {"\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96", L"\u30BB\u30FC\u30D6"},                         // セーブ
      {"\xF0\x9F\x8E\xAE", std::wstring{static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFAE)}},  // a pair
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(hv::Widen(c.Utf8), c.Utf16);
    EXPECT_EQ(hv::Narrow(c.Utf16), c.Utf8);
  }
}

TEST(WidePath, ALoneSurrogateInANameSurvivesTheRoundTrip) {
  // NTFS takes any 16-bit units as a name; strict UTF-8 has no form for these.
  for (const std::wstring& name : {std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'},
                                  std::wstring{static_cast<wchar_t>(0xDC00)},
                                  std::wstring{static_cast<wchar_t>(0xDBFF), static_cast<wchar_t>(0xD800)}}) {
    SCOPED_TRACE(name.size());
    const std::string narrow = hv::Narrow(name);
    // A '?' would mean that a unit was replaced in the conversion, and the name could then no
    // longer be turned back into the one on the disk.
    EXPECT_EQ(narrow.find('?'), std::string::npos);
    EXPECT_EQ(hv::Widen(narrow), name);
  }
}

TEST(WidePath, AJapaneseNameIsWrittenListedAndReadBack) {
  hvtest::TWinTempDir dir;
  const std::string name = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96 1.sav";  // セーブ 1.sav
  ASSERT_TRUE(WriteFile(dir.Path() + "/" + name, "slot one"));
  // The listing comes from the system, so it shows the name really stored; reading back alone
  // would also succeed if writing and reading shared the same wrong conversion.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(dir.Path() + "/" + name), "slot one");
}

TEST(WidePath, APathLongerThanMaxPathReachesItsFile) {
  hvtest::TWinTempDir dir;
  std::string path = dir.Path();
  // Each round adds 61 characters until the path has at least 300, as MAX_PATH is 260. The folders
  // are made one by one because CreateDirectoryW creates only the last step of a path.
  while (path.size() < MAX_PATH + 40) {
    path += "/" + std::string(60, 'd');
    ASSERT_TRUE(::CreateDirectoryW(hv::SystemPath(path).c_str(), nullptr)) << ::GetLastError();
  }
  const std::string file = path + "/save.dat";
  ASSERT_GT(file.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(hv::SystemPath(file).rfind(L"\\\\?\\", 0), 0u);
  ASSERT_TRUE(WriteFile(file, "deep"));
  EXPECT_EQ(ReadFile(file), "deep");
  EXPECT_EQ(Names(path), std::vector<std::string>{"save.dat"});
}

// Every path in the literal prefixed form: a final dot or space and a device's name stay
// parts of the name; "." and ".." steps are resolved first; a prefixed path stays.
TEST(WidePath, SystemPathIsTheLiteralPrefixedForm) {
  EXPECT_EQ(hv::SystemPath("C:/Games/Saves/"), L"\\\\?\\C:\\Games\\Saves\\");
  EXPECT_EQ(hv::SystemPath("C:\\"), L"\\\\?\\C:\\");
  // For a share, the two leading backslashes give way to the prefix and "UNC\".
  EXPECT_EQ(hv::SystemPath("\\\\server\\share\\Saves"), L"\\\\?\\UNC\\server\\share\\Saves");
  EXPECT_EQ(hv::SystemPath("C:\\Saves\\slot. "), L"\\\\?\\C:\\Saves\\slot. ");
  EXPECT_EQ(hv::SystemPath("C:\\Saves\\aux.sav"), L"\\\\?\\C:\\Saves\\aux.sav");
  // The "." is dropped and ".." takes "Old" away with it. This has to happen before the prefix is
  // added, because the system takes "." and ".." behind it as plain names.
  EXPECT_EQ(hv::SystemPath("C:\\Saves\\.\\Old\\..\\slot"), L"\\\\?\\C:\\Saves\\slot");
  // A path in the device form keeps its own prefix and gets no second one.
  EXPECT_EQ(hv::SystemPath("\\\\.\\PhysicalDrive0"), L"\\\\.\\PhysicalDrive0");
  // The tail alone is longer than MAX_PATH, so the same rules are checked on long paths; nothing
  // is opened, so no such file need exist.
  const std::string longTail(300, 'x');
  EXPECT_EQ(hv::SystemPath("C:/Games/" + longTail), L"\\\\?\\C:\\Games\\" + std::wstring(300, L'x'));
  EXPECT_EQ(hv::SystemPath("C:/Games/Old/../" + longTail), L"\\\\?\\C:\\Games\\" + std::wstring(300, L'x'));
  EXPECT_EQ(hv::SystemPath("//server/share/" + longTail), L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'x'));
  const std::wstring prefixed = L"\\\\?\\C:\\" + std::wstring(300, L'y');
  EXPECT_EQ(hv::SystemPath(hv::Narrow(prefixed)), prefixed);
}

}  // namespace
