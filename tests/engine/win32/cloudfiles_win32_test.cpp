// Files of a cloud sync client's folder (OneDrive's "online-only" files) on Windows. Wine
// keeps no recall attributes (the DOS attributes it stores take only hidden and system),
// so the listing and the open handles answer through the system-call table, with the
// attribute values and error codes of Windows.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <map>
#include <string>
#include <vector>

#include "cli/hvsavedriver.h"
#include "engine/programtexts.h"
#include "platform/folderaccess.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;
using R = hv::TLeftReason;
using Left = std::vector<std::pair<std::string, hv::TLeftReason>>;

constexpr DWORD kRecallOnOpen = 0x00040000;
constexpr DWORD kRecallOnDataAccess = 0x00400000;

const std::string kSaveA(3000, 'a'), kSaveB(3000, 'b'), kSaveC(5000, 'c');

std::wstring PathOf(HANDLE handle) {
  std::wstring path(1024, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  path.resize(length < path.size() ? length : 0);
  return path;
}

bool EndsWith(const std::wstring& path, const std::string& name) {
  const std::wstring tail = hv::Widen("\\" + name);
  return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

Left Relative(const TTempTree& tree, const Left& left) {
  Left relative;
  for (const auto& [path, reason] : left) relative.emplace_back(tree.Relative(path), reason);
  return relative;
}

// The sync client's attributes, as the listing of the folder and the handles opened on
// its files show them; every read-open and read of those names is recorded.
class TCloudAttributes {
public:
  TCloudAttributes(std::map<std::string, DWORD> listed, std::map<std::string, DWORD> opened)
      : FListed(std::move(listed)),
        FOpened(std::move(opened)),
        FList(&hv::TSysCalls::FileInfoEx,
              [this, real = hv::SysCalls().FileInfoEx](HANDLE dir, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer,
                                                       DWORD size) {
                if (!real(dir, infoClass, buffer, size)) return FALSE;
                if (infoClass == FileIdBothDirectoryInfo || infoClass == FileIdBothDirectoryRestartInfo)
                  for (auto* at = static_cast<char*>(buffer);;) {
                    auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(at);
                    const std::string name =
                        hv::Narrow(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
                    if (const auto found = FListed.find(name); found != FListed.end()) {
                      entry->FileAttributes |= found->second;
                      entry->AllocationSize.QuadPart = 0;  // its bytes are elsewhere
                    }
                    if (entry->NextEntryOffset == 0) break;
                    at += entry->NextEntryOffset;
                  }
                return TRUE;
              }),
        FInfo(&hv::TSysCalls::FileInfo,
              [this, real = hv::SysCalls().FileInfo](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
                if (!real(file, info)) return FALSE;
                for (const auto& map : {FListed, FOpened})
                  for (const auto& [name, attributes] : map)
                    if (EndsWith(PathOf(file), name)) info->dwFileAttributes |= attributes;
                return TRUE;
              }),
        FCreate(&hv::TSysCalls::Create,
                [this, real = hv::SysCalls().Create](const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                                                     DWORD flags) {
                  if (access & (GENERIC_READ | FILE_READ_DATA))
                    for (const auto& map : {FListed, FOpened})
                      for (const auto& [name, attributes] : map)
                        if (EndsWith(path, name)) OpenedToRead.push_back(name);
                  return real(path, access, share, disposition, flags);
                }),
        FRead(&hv::TSysCalls::Read, [this, real = hv::SysCalls().Read](HANDLE file, void* buffer, DWORD count, DWORD* read) {
          for (const auto& map : {FListed, FOpened})
            for (const auto& [name, attributes] : map)
              if (EndsWith(PathOf(file), name)) ReadFrom.push_back(name);
          return real(file, buffer, count, read);
        }),
        FMeasure(&hv::TSysCalls::CompressedSize, [this, real = hv::SysCalls().CompressedSize](const wchar_t* path,
                                                                                             DWORD* high) {
          for (const auto& [name, attributes] : FListed)
            if (EndsWith(path, name)) Measured.push_back(name);
          return real(path, high);
        }) {}

  std::vector<std::string> OpenedToRead;
  std::vector<std::string> ReadFrom;
  std::vector<std::string> Measured;  // listed online-only, yet opened for their size

private:
  std::map<std::string, DWORD> FListed, FOpened;
  hv::TScopedSysCall<decltype(hv::TSysCalls::FileInfoEx)> FList;
  hv::TScopedSysCall<decltype(hv::TSysCalls::FileInfo)> FInfo;
  hv::TScopedSysCall<decltype(hv::TSysCalls::Create)> FCreate;
  hv::TScopedSysCall<decltype(hv::TSysCalls::Read)> FRead;
  hv::TScopedSysCall<decltype(hv::TSysCalls::CompressedSize)> FMeasure;
};

// Online-only files in every place a file can take: a copy of a first file, the first of
// a content, the last of three. Each is counted with the allocation its listing shows,
// never opened, left as it is with its reason once, and the files kept on the device are
// linked as ever.
TEST(CloudFiles, FilesKeptOnlyOnlineAreCountedNeverReadAndLeftAlone) {
  TTempTree tree;
  const auto order = hvtest::WalkOrder(tree, "", {"p", "q", "r", "s", "t", "u", "v"});
  const std::vector<std::string> contents = {kSaveA, kSaveA, kSaveB, kSaveB, kSaveC, kSaveC, kSaveA};
  for (size_t i = 0; i < order.size(); ++i) tree.Write(order[i], contents[i]);
  const auto before = tree.Contents();
  TCloudAttributes cloud({{order[1], kRecallOnDataAccess | FILE_ATTRIBUTE_SPARSE_FILE},
                          {order[2], kRecallOnOpen},
                          {order[5], FILE_ATTRIBUTE_OFFLINE}},
                         {});
  const auto run = hvtest::RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Contents(), before);
  EXPECT_EQ(Relative(tree, run.Left),
            (Left{{order[1], R::OnlineOnly}, {order[2], R::OnlineOnly}, {order[5], R::OnlineOnly}}));
  EXPECT_EQ(cloud.OpenedToRead, std::vector<std::string>());
  EXPECT_EQ(cloud.Measured, std::vector<std::string>());
  EXPECT_EQ(run.TotalFileCount, 7);
  // Each counted as the listing reports it: nothing of an online-only file is on the device.
  EXPECT_EQ(run.OriginalSize, 3000 + 3000 + 5000 + 3000);
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(tree.Identity(order[6]), tree.Identity(order[0]));
  EXPECT_NE(tree.Identity(order[3]), tree.Identity(order[2]));
  EXPECT_NE(tree.Identity(order[5]), tree.Identity(order[4]));
}

// The sync client made a copy online-only after the folder was listed: the open handle
// shows it, and nothing is read from it.
TEST(CloudFiles, ACopyKeptOnlyOnlineSinceTheListingIsNotRead) {
  TTempTree tree;
  const auto order = hvtest::WalkOrder(tree, "", {"p", "q"});
  for (const std::string& name : order) tree.Write(name, kSaveA);
  TCloudAttributes cloud({}, {{order[1], kRecallOnDataAccess}});
  const auto run = hvtest::RecordRun(tree.RunPath());
  EXPECT_EQ(Relative(tree, run.Left), (Left{{order[1], R::OnlineOnly}}));
  EXPECT_EQ(cloud.ReadFrom, std::vector<std::string>());
  EXPECT_EQ(tree.Links(order[1]), 1u);
}

struct TCaptured {
  std::string Out, Err;
  hv::TDriverIo Io() {
    hv::TDriverIo io;
    io.Out = [this](const std::string& text) { Out += text; };
    io.Err = [this](const std::string& text) { Err += text; };
    io.ReadLine = [](std::string& answer) {
      answer = "n";
      return true;
    };
    return io;
  }
};

// A folder of a sync client: the question says what happens to its files, once; any
// other folder's question says nothing of it.
TEST(CloudFiles, TheQuestionForASyncClientsFolderSaysWhatHappensToItsFiles) {
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "under a sync root" : "under none");
    TTempTree tree;
    tree.Write("p", kSaveA);
    std::vector<std::wstring> asked;
    hv::TScopedSysCall root(&hv::TSysCalls::InSyncRoot, [&](const wchar_t* path) {
      asked.push_back(path);
      return synced;
    });
    EXPECT_EQ(hv::UnderCloudSyncRoot(tree.Root()), synced);
    TCaptured captured;
    EXPECT_EQ(hv::RunHvSave({"hvsave", tree.Root()}, [](const std::string&) { return true; }, captured.Io()), 3);
    const std::string note = std::string(hv::kCloudFolderNote) + "\n";
    const size_t at = captured.Err.find(note);
    EXPECT_EQ(at != std::string::npos, synced) << captured.Err;
    if (synced) {
      EXPECT_EQ(captured.Err.find(note, at + 1), std::string::npos) << "said once";
      EXPECT_LT(at, captured.Err.find(hv::kWarningText)) << "before the question's answer is asked";
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.back().find(hv::Widen(tree.Root())), std::wstring::npos) << "the chosen folder is the one asked about";
  }
}

// The system's own answer where no sync client runs (as under Wine): no sync root.
TEST(CloudFiles, WithoutACloudFilesServiceNoFolderIsUnderASyncRoot) {
  TTempTree tree;
  EXPECT_FALSE(hv::UnderCloudSyncRoot(tree.Root()));
}

}  // namespace
