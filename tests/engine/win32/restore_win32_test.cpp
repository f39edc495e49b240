// Restore on Windows (under Wine, or on NTFS): each further name of a file gets a copy of
// its own with the file's attributes and times; the drive's free space (the volume query
// replaced through the system-call table) refuses a restore that cannot fit before any
// change; a compressed file (its attribute and compression control seen through the
// table, as Wine compresses nothing) is uncompressed in place and its copies made
// uncompressed.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <set>
#include <string>
#include <vector>

#include "cli/hvsavedriver.h"
#include "engine/runcheck.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TTempTree;

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun Hvsave(std::vector<std::string> args) {
  TRun run;
  hv::TDriverIo io;
  io.Out = [&](const std::string& text) { run.Out += text; };
  io.Err = [&](const std::string& text) { run.Err += text; };
  io.ReadLine = [](std::string&) { return false; };
  args.insert(args.begin(), "hvsave");
  run.Status = hv::RunHvSave(args, [](const std::string&) { return true; }, io);
  return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

FILETIME WriteTime(const TTempTree& tree, const std::string& rel) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ::GetFileAttributesExW(hv::SystemPath(tree.Path(rel)).c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

DWORD Attributes(const TTempTree& tree, const std::string& rel) {
  return ::GetFileAttributesW(hv::SystemPath(tree.Path(rel)).c_str());
}

void ExpectNoTemporaryName(const TTempTree& tree) {
  for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
}

// A name linked to another gets a copy of its own, with the file's bytes, attributes
// (hidden, archive) and write time; the first name keeps the file.
TEST(RestoreWin32, EachFurtherNameGetsACopyWithTheFilesAttributesAndTimes) {
  TTempTree tree;
  tree.Write("Slot 1/save.dat", hvtest::Bytes(300000, 5));
  tree.HardLink("Slot 1/save.dat", "Slot 2/save.dat");
  tree.Write("unique.dat", "one of a kind");
  ASSERT_TRUE(::SetFileAttributesW(hv::SystemPath(tree.Path("Slot 1/save.dat")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const auto contents = tree.Contents();
  const FILETIME written = WriteTime(tree, "Slot 1/save.dat");
  const TRun restore = Hvsave({"--restore", "--yes", tree.Root()});
  ASSERT_EQ(restore.Status, hv::kExitDone) << restore.Err;
  EXPECT_TRUE(Contains(restore.Out, "\nNames Given A File Of Their Own: 1\nFiles Uncompressed: 0\n")) << restore.Out;
  EXPECT_EQ(tree.Contents(), contents);
  EXPECT_EQ(tree.Links("Slot 1/save.dat"), 1u);
  EXPECT_EQ(tree.Links("Slot 2/save.dat"), 1u);
  EXPECT_EQ(Attributes(tree, "Slot 2/save.dat") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const FILETIME copied = WriteTime(tree, "Slot 2/save.dat");
  EXPECT_EQ(::CompareFileTime(&copied, &written), 0);
  ExpectNoTemporaryName(tree);
  const TRun again = Hvsave({"--restore", "--yes", tree.Root()});
  EXPECT_TRUE(Contains(again.Out, "\nNames Given A File Of Their Own: 0\n")) << again.Out;
}

// A read-only file's names are not replaced on Windows: they keep their file, told so.
TEST(RestoreWin32, AReadOnlyFilesNamesKeepIt) {
  TTempTree tree;
  tree.Write("a.dat", "a read-only save", 0444);
  tree.HardLink("a.dat", "b.dat");
  const TRun restore = Hvsave({"--restore", "--yes", "--verbose", tree.Root()});
  ASSERT_EQ(restore.Status, hv::kExitDone) << restore.Err;
  EXPECT_TRUE(Contains(restore.Err, "left: read-only: ")) << restore.Err;
  EXPECT_TRUE(Contains(restore.Out, "\nNames Given A File Of Their Own: 0\n")) << restore.Out;
  EXPECT_EQ(tree.Links("a.dat"), 2u);
  ExpectNoTemporaryName(tree);
  ::SetFileAttributesW(hv::SystemPath(tree.Path("a.dat")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Without clones every copy takes its length: with 1 MiB free, a 4 MiB file's second
// name does not fit, and nothing changes.
TEST(RestoreWin32, ARestoreThatCannotFitIsRefusedBeforeAnyChange) {
  TTempTree tree;
  tree.Write("save.dat", hvtest::Bytes(4 << 20, 9));
  tree.HardLink("save.dat", "copy.dat");
  hv::TScopedSysCall freeSpace(&hv::TSysCalls::DiskFreeSpace, [](const wchar_t*, ULARGE_INTEGER* free) {
    free->QuadPart = 1 << 20;
    return TRUE;
  });
  const TRun restore = Hvsave({"--restore", "--yes", tree.Root()});
  EXPECT_EQ(restore.Status, hv::kExitNoSpace) << restore.Err;
  EXPECT_TRUE(Contains(restore.Err, "Restoring needs about 12.") &&
              Contains(restore.Err, " MB of free space; this drive has 1.00 MB free. Nothing was changed.\n"))
      << restore.Err;
  EXPECT_EQ(tree.Links("copy.dat"), 2u);
}

// The files whose attribute says compressed, as the table tells it.
class TCompressedFiles {
public:
  explicit TCompressedFiles(std::set<uint64_t> compressed)
      : FCompressed(std::move(compressed)),
        FRealInfo(hv::SysCalls().FileInfo),
        FRealInfoEx(hv::SysCalls().FileInfoEx),
        FInfo(&hv::TSysCalls::FileInfo,
              [this](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
                if (!FRealInfo(file, info)) return FALSE;
                if (FCompressed.contains(Index(*info))) info->dwFileAttributes |= FILE_ATTRIBUTE_COMPRESSED;
                return TRUE;
              }),
        FListing(&hv::TSysCalls::FileInfoEx,
                 [this](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer, DWORD size) {
                   if (!FRealInfoEx(file, infoClass, buffer, size)) return FALSE;
                   if (infoClass == FileIdBothDirectoryInfo || infoClass == FileIdBothDirectoryRestartInfo)
                     for (char* at = static_cast<char*>(buffer);;) {
                       auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(at);
                       if (FCompressed.contains(static_cast<uint64_t>(entry->FileId.QuadPart)))
                         entry->FileAttributes |= FILE_ATTRIBUTE_COMPRESSED;
                       if (entry->NextEntryOffset == 0) break;
                       at += entry->NextEntryOffset;
                     }
                   if (infoClass == FileBasicInfo) {
                     BY_HANDLE_FILE_INFORMATION info;
                     auto* basic = static_cast<FILE_BASIC_INFO*>(buffer);
                     if (FRealInfo(file, &info) && FCompressed.contains(Index(info)))
                       basic->FileAttributes |= FILE_ATTRIBUTE_COMPRESSED;
                   }
                   return TRUE;
                 }),
        FControl(&hv::TSysCalls::IoControl, [this](HANDLE file, DWORD code, void* in, DWORD, void*, DWORD, DWORD*) {
          BY_HANDLE_FILE_INFORMATION info;
          if (code != FSCTL_SET_COMPRESSION || !FRealInfo(file, &info)) {
            ::SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
          }
          if (*static_cast<USHORT*>(in) == COMPRESSION_FORMAT_NONE) {
            FCompressed.erase(Index(info));
            ++FSwitchedOff;
          } else {
            FCompressed.insert(Index(info));
          }
          return TRUE;
        }) {}

  const std::set<uint64_t>& Compressed() const { return FCompressed; }
  int SwitchedOff() const { return FSwitchedOff; }

private:
  static uint64_t Index(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }

  std::set<uint64_t> FCompressed;
  int FSwitchedOff = 0;
  decltype(hv::TSysCalls::FileInfo) FRealInfo;
  decltype(hv::TSysCalls::FileInfoEx) FRealInfoEx;
  hv::TScopedSysCall<decltype(hv::TSysCalls::FileInfo)> FInfo;
  hv::TScopedSysCall<decltype(hv::TSysCalls::FileInfoEx)> FListing;
  hv::TScopedSysCall<decltype(hv::TSysCalls::IoControl)> FControl;
};

// A compressed file with two names: its first name's file is uncompressed in place, and
// the copy for the second is made uncompressed though its folder compresses new files;
// with compression kept, nothing is switched off.
TEST(RestoreWin32, ACompressedFileIsUncompressedInPlace) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "compression kept" : "compression switched off");
    TTempTree tree;
    tree.Write("save.dat", "a compressed save");
    tree.HardLink("save.dat", "copy.dat");
    const uint64_t index = tree.Identity("save.dat").Index;
    const auto contents = tree.Contents();
    TCompressedFiles files({index});
    std::vector<std::string> args = {"--restore", "--yes", tree.Root()};
    if (keep) args.insert(args.begin() + 1, "--keep-compression");
    const TRun restore = Hvsave(args);
    ASSERT_EQ(restore.Status, hv::kExitDone) << restore.Err;
    EXPECT_TRUE(Contains(restore.Out, "\nNames Given A File Of Their Own: 1\nFiles Uncompressed: " +
                                          std::string(keep ? "0" : "1") + "\n"))
        << restore.Out;
    EXPECT_EQ(tree.Contents(), contents);
    // The name the walk met first keeps the file.
    const bool savedFirst = tree.Identity("save.dat").Index == index;
    const std::string split = savedFirst ? "copy.dat" : "save.dat";
    EXPECT_EQ(tree.Identity(savedFirst ? "save.dat" : "copy.dat").Index, index);
    EXPECT_NE(tree.Identity(split).Index, index);
    EXPECT_EQ(tree.Links(split), 1u);
    if (keep) {
      EXPECT_EQ(files.SwitchedOff(), 0);
      EXPECT_TRUE(files.Compressed().contains(tree.Identity(split).Index));
    } else {
      EXPECT_EQ(files.SwitchedOff(), 1);
      EXPECT_TRUE(files.Compressed().empty());
    }
  }
}

}  // namespace
