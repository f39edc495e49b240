// Start-up: the application's title, the error box's text, and the program itself as
// Windows starts it (its windows, its resources, its closing).
#include "tests/winui/WinWindowSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/windowbase.h"
#include "winui/Application.h"

namespace {

// The rules are the engine's (tests/engine/programtexts_test.cpp); here, that the wide
// strings reach them and come back whole.
TEST(ApplicationErrors, TitleAndMessageRulesTakeTheWideStrings) {
  // The folder and the extension are dropped and the rest is recased: ÉCOLE becomes École, so the
  // accented capital has to survive the conversion both ways.
  EXPECT_EQ(hv::ApplicationTitle(L"C:\\A\\\u00C9COLE.exe"), L"\u00C9cole");
  // A message without a closing full stop is given one.
  EXPECT_EQ(hv::ExceptionMessageText(L"gr\u00FCn"), L"gr\u00FCn.");
}

// build-win/HVSaveGameOpt.exe, beside the tests' folder.
std::wstring ProgramPath() {
  std::wstring self(MAX_PATH, L'\0');
  // The call returns the length without the terminator, so the resize drops the unused zeros,
  // which would otherwise be part of the string.
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::wstring folder = self.substr(0, self.rfind(L'\\'));
  // The second cut removes the tests' own folder: C:\b\tests\t.exe gives C:\b\tests, then
  // C:\b\HVSaveGameOpt.exe.
  const std::wstring program = folder.substr(0, folder.rfind(L'\\')) + L"\\HVSaveGameOpt.exe";
  // An empty result means the program is not there; the tests below then skip instead of failing.
  return ::GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : program;
}

// Carries the process looked for and the windows found through the single LPARAM that EnumWindows
// passes on.
struct TProcessWindows {
  DWORD Process;
  std::vector<HWND> Windows;
};

std::vector<HWND> TopLevelWindowsOf(DWORD process) {
  TProcessWindows found{process, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& f = *reinterpret_cast<TProcessWindows*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == f.Process) f.Windows.push_back(window);
        // TRUE keeps the enumeration going; FALSE would end it at the first window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.Windows;
}

std::wstring ClassOf(HWND window) {
  wchar_t cls[64] = {};
  ::GetClassNameW(window, cls, 64);
  return cls;
}

// Gives the first match, or null while there is none, so it can be polled as the program starts.
HWND WindowOfClass(const std::vector<HWND>& windows, const std::wstring& cls) {
  for (HWND window : windows)
    if (ClassOf(window) == cls) return window;
  return nullptr;
}

TEST(Program, ShowsItsWindowCentredOwnedByTheApplicationsTitledWindowAndEndsWhenItIsClosed) {
  const std::wstring program = ProgramPath();
  if (program.empty()) GTEST_SKIP() << "HVSaveGameOpt.exe is not beside the tests' folder";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it needs a buffer of its own; the quotes
  // keep a path with spaces in one argument.
  std::wstring commandLine = L"\"" + program + L"\"";
  ASSERT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
  ::WaitForInputIdle(process.hProcess, 60000);
  HWND main = nullptr;
  std::vector<HWND> windows;
  // The list is read afresh in each round, since the window may appear only after the process
  // first goes idle. Waiting until it is visible also puts the position checks below after its
  // showing.
  ASSERT_TRUE(hvtest::PumpUntil([&] {
    windows = TopLevelWindowsOf(process.dwProcessId);
    main = WindowOfClass(windows, L"TfrmHVSave");
    return main && ::IsWindowVisible(main);
  }));
  EXPECT_EQ(hvtest::TextOf(main), L"HV Save Game Space Optimization");
  const HWND application = ::GetWindow(main, GW_OWNER);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(ClassOf(application), L"TApplication");
  EXPECT_EQ(hvtest::TextOf(application), L"Hvsavegameopt");
  // The chain of owners ends at the application's window.
  EXPECT_EQ(::GetWindow(application, GW_OWNER), nullptr);

  RECT outer{};
  ::GetWindowRect(main, &outer);
  // One pixel is allowed for the halving of whole numbers: on a screen 1024 wide, a window from
  // 311 to 712 has its centre at 511 against 512.
  EXPECT_LE(std::abs((outer.left + outer.right) / 2 - ::GetSystemMetrics(SM_CXSCREEN) / 2), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - ::GetSystemMetrics(SM_CYSCREEN) / 2), 1);

  ::PostMessageW(main, WM_CLOSE, 0, 0);
  // The exit code means something only once the process has ended, so a timeout stops the test
  // here.
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  // Starts as a failure, so that an unsuccessful query cannot pass for exit code 0.
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

// The resources as the loader reads them.
TEST(Program, CarriesItsManifestIconAndVersion) {
  const std::wstring program = ProgramPath();
  if (program.empty()) GTEST_SKIP() << "HVSaveGameOpt.exe is not beside the tests' folder";
  // Mapped as data only: no code of the program runs and its imports are not resolved.
  const HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Type 24 is RT_MANIFEST, and 1 is the identifier under which an executable's own manifest is
  // found.
  const HRSRC manifestResource = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifestResource, nullptr);
  const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, manifestResource)));
  // Resource data has no terminating zero, so the length comes from the resource's size.
  const std::string manifest(bytes, ::SizeofResource(module, manifestResource));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("processorArchitecture=\"amd64\" publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
  EXPECT_EQ(manifest.find("X86"), std::string::npos);
  EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"),
            std::string::npos);

  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const HANDLE icon = ::LoadImageW(module, L"MAINICON", IMAGE_ICON, size, size, 0);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(static_cast<HICON>(icon), &info));
    // GetIconInfo creates both bitmaps for the caller, who has to delete them; the owners do so at
    // the end of each round.
    const hv::TOwnedBitmap color(info.hbmColor);
    const hv::TOwnedBitmap mask(info.hbmMask);
    // An icon without colour has no colour bitmap; the mask then gives the width, as only its
    // height is doubled.
    BITMAP bitmap{};
    ::GetObjectW(color ? color.Get() : mask.Get(), sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    ::DestroyIcon(static_cast<HICON>(icon));
  }

  // Type 16 is RT_VERSION.
  const HRSRC versionResource = ::FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  ASSERT_NE(versionResource, nullptr);
  const auto* version = static_cast<const BYTE*>(::LockResource(::LoadResource(module, versionResource)));
  const DWORD versionSize = ::SizeofResource(module, versionResource);
  // VS_FIXEDFILEINFO follows the root block's key, aligned; find it by its signature.
  const VS_FIXEDFILEINFO* fixed = nullptr;
  // The structure lies on a 4-byte boundary, hence the step. The bound keeps a whole structure
  // inside the resource; if the resource is too small the loop never runs, and the null pointer
  // fails the assertion below.
  for (DWORD offset = 0; offset + sizeof(VS_FIXEDFILEINFO) <= versionSize; offset += 4) {
    const auto* candidate = reinterpret_cast<const VS_FIXEDFILEINFO*>(version + offset);
    if (candidate->dwSignature == 0xFEEF04BD) {
      fixed = candidate;
      break;
    }
  }
  ASSERT_NE(fixed, nullptr);
  // The major number is in the high word and the minor in the low one: 2.5 would be 0x00020005.
  EXPECT_EQ(fixed->dwFileVersionMS, (static_cast<DWORD>(HV_TEST_VERSION_MAJOR) << 16) | HV_TEST_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), static_cast<DWORD>(HV_TEST_VERSION_PATCH));
  ::FreeLibrary(module);
}

}  // namespace
