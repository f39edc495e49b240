// The drive check on Windows: NTFS with per-file compression, decided over the volume
// query's answer; and the real query's answer for the temporary folder.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include "platform/syscalls.h"
#include "platform/volumeinfo.h"
#include "platform/win32/volumeinfo.h"
#include "platform/win32/widepath.h"
#include "tests/platform/win32/wintempdir.h"

namespace {

bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(VolumeInfo, OnlyNtfsWithPerFileCompressionIsSuitable) {
  struct TCase {
    const wchar_t* FileSystem;
    uint32_t Flags;
    bool Suitable;
  };
  const uint32_t ntfsFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                             FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION | FILE_SUPPORTS_HARD_LINKS;
  const TCase cases[] = {
      {L"NTFS", ntfsFlags, true},
      {L"NTFS", FILE_FILE_COMPRESSION, true},
      {L"NTFS", ntfsFlags & ~FILE_FILE_COMPRESSION, false},
      {L"NTFS", 0x0000000a, false},  // what Wine reports for every drive
      {L"NTFS", FILE_VOLUME_IS_COMPRESSED, false},
      {L"FAT32", ntfsFlags, false},
      {L"exFAT", FILE_FILE_COMPRESSION, false},
      {L"ReFS", ntfsFlags, false},
      {L"ntfs", ntfsFlags, false},
      {L"", ntfsFlags, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(hv::Narrow(c.FileSystem) + " " + std::to_string(c.Flags));
    EXPECT_EQ(hv::FileSystemSuitable(c.FileSystem, c.Flags), c.Suitable);
  }
}

TEST(VolumeInfo, TheTemporaryFoldersVolumeIsJudgedByItsQuery) {
  hvtest::TWinTempDir dir;
  const hv::TWinVolume volume = hv::QueryWinVolume(dir.Path() + "/");
  ASSERT_TRUE(volume.Found);
  EXPECT_FALSE(volume.Root.empty());
  EXPECT_EQ(hv::VolumeSuitable(dir.Path() + "/"), hv::FileSystemSuitable(volume.FileSystem, volume.Flags));
  if (RunningUnderWine()) {
    // Wine calls every drive NTFS but offers no per-file compression.
    EXPECT_EQ(volume.FileSystem, L"NTFS");
    EXPECT_EQ(volume.Flags & FILE_FILE_COMPRESSION, 0u);
    EXPECT_FALSE(hv::VolumeSuitable(dir.Path() + "/"));
  }
}

// The final path of an open handle, as the system names it.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(32768, L'\0');
  path.resize(::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0));
  return path;
}

// The volume judged is that of the folder itself, asked through its own handle, however
// the path is spelt: relative (the system names the boot drive for a relative path given
// to GetVolumePathNameW), with backslashes, or in the prefixed form.
TEST(VolumeInfo, TheVolumeAskedIsTheFoldersOwnHoweverThePathIsSpelt) {
  hvtest::TWinTempDir dir;
  const HANDLE opened = ::CreateFileW(hv::SystemPath(dir.Path()).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(opened, INVALID_HANDLE_VALUE);
  const std::wstring expected = FinalPath(opened);
  ::CloseHandle(opened);
  std::wstring saved(MAX_PATH * 4, L'\0');
  saved.resize(::GetCurrentDirectoryW(static_cast<DWORD>(saved.size()), saved.data()));
  ASSERT_TRUE(::SetCurrentDirectoryW(hv::Widen(dir.Path()).c_str()));
  std::vector<std::wstring> asked;
  {
    const hv::TScopedSysCall query(&hv::TSysCalls::VolumeInformation,
                                   [&](HANDLE folder, wchar_t* fileSystem, DWORD size, DWORD* flags) {
                                     asked.push_back(FinalPath(folder));
                                     ::lstrcpynW(fileSystem, L"NTFS", static_cast<int>(size));
                                     *flags = FILE_FILE_COMPRESSION;
                                     return TRUE;
                                   });
    std::string backslashed = dir.Path();
    for (char& c : backslashed)
      if (c == '/') c = '\\';
    for (const std::string& path : {std::string("."), std::string(".\\"), backslashed + "\\", "\\\\?\\" + backslashed}) {
      SCOPED_TRACE(path);
      EXPECT_TRUE(hv::VolumeSuitable(path));
    }
  }
  ::SetCurrentDirectoryW(saved.c_str());
  EXPECT_EQ(asked, std::vector<std::wstring>(4, expected));
}

TEST(VolumeInfo, AFolderThatDoesNotExistIsNotSuitable) {
  hvtest::TWinTempDir dir;
  const std::string missing = dir.Path() + "/no/such/folder/";
  EXPECT_FALSE(hv::QueryWinVolume(missing).Found);
  EXPECT_FALSE(hv::VolumeSuitable(missing));
}

TEST(VolumeInfo, APathLongerThanMaxPathIsOnTheSameVolume) {
  hvtest::TWinTempDir dir;
  std::string path = dir.Path();
  while (path.size() < MAX_PATH + 40) {
    path += "/" + std::string(60, 'v');
    ASSERT_TRUE(::CreateDirectoryW(hv::SystemPath(path).c_str(), nullptr));
  }
  const hv::TWinVolume shortOne = hv::QueryWinVolume(dir.Path());
  const hv::TWinVolume longOne = hv::QueryWinVolume(path + "/");
  ASSERT_TRUE(longOne.Found);
  EXPECT_EQ(longOne.FileSystem, shortOne.FileSystem);
  EXPECT_EQ(longOne.Flags, shortOne.Flags);
  EXPECT_EQ(hv::VolumeSuitable(path + "/"), hv::VolumeSuitable(dir.Path()));
}

}  // namespace
