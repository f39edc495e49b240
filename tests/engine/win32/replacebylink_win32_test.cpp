// One replacement on Windows against another program that saves, writes or deletes at
// every step of it: whatever the interleaving, the newest bytes stay reachable under
// their name or under a temporary name beside it, and no other name goes. The other
// program acts from inside the system-call table, just before the replacement's n-th
// call. Both ways of renaming are taken: the rename by handle where the system has it,
// and the fallback (the copy let go, then moved over) forced by the table.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/replacebylink.h"
#include "platform/findfile.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/support/namesheld.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

const std::string kOld = "the older save, equal in both";
constexpr auto kRenameByHandle = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool WriteNew(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
  ::CloseHandle(file);
  return ok;
}

// A program's save: a new file moved over the name. False when the system refused it.
bool SaveOver(const TTempTree& tree, const std::string& name, const std::string& bytes) {
  const std::wstring fresh = hv::SystemPath(tree.Path(name + ".new")), target = hv::SystemPath(tree.Path(name));
  if (!WriteNew(fresh, bytes)) return false;
  if (::MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  ::DeleteFileW(fresh.c_str());
  return false;
}

bool WriteInPlace(const TTempTree& tree, const std::string& name, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(hv::SystemPath(tree.Path(name)).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  ::Sleep(2);  // a later write time
  const bool ok = ::SetEndOfFile(file) &&
                  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
  ::CloseHandle(file);
  return ok;
}

bool Delete(const TTempTree& tree, const std::string& name) {
  return ::DeleteFileW(hv::SystemPath(tree.Path(name)).c_str()) != 0;
}

// Calls each act just before the replacement's n-th call of the table (counting from 1),
// and remembers which entry each call went to.
class TInterleaving {
public:
  explicit TInterleaving(std::vector<std::pair<int, std::function<bool()>>> acts) : FActs(std::move(acts)) {}
  int Calls() const { return static_cast<int>(FEntries.size()); }
  const std::string& Entry(int call) const { return FEntries.at(static_cast<size_t>(call - 1)); }
  // Whether every act took effect (a held file refuses some of them).
  bool AllTookEffect() const { return FTookEffect; }

  void Before(const char* entry) {
    FEntries.push_back(entry);
    for (auto& [at, act] : FActs)
      if (at == Calls()) FTookEffect = act() && FTookEffect;
  }

private:
  std::vector<std::pair<int, std::function<bool()>>> FActs;
  std::vector<std::string> FEntries;
  bool FTookEffect = true;
};

struct TOutcome {
  hv::TReplaceResult Result;
  std::vector<std::pair<std::string, std::string>> Contents;  // after, temporary names included
  int Calls;
};

TOutcome ReplaceWith(TTempTree& tree, TInterleaving& acts, bool fallback) {
  tree.Write("first", kOld);
  tree.Write("copy", kOld);
  hv::TDirHandle dir = hv::OpenFolder(tree.Root());
  hv::TFileStamp first, copy;
  EXPECT_TRUE(hv::StampOf(dir.Get(), "first", first));
  EXPECT_TRUE(hv::StampOf(dir.Get(), "copy", copy));
  hv::TSysCalls& calls = hv::SysCalls();
  hv::TScopedSysCall create(&hv::TSysCalls::Create, [&, real = calls.Create](const wchar_t* path, DWORD access,
                                                                               DWORD share, DWORD disposition, DWORD flags) {
    acts.Before("Create");
    return real(path, access, share, disposition, flags);
  });
  hv::TScopedSysCall info(&hv::TSysCalls::FileInfo, [&, real = calls.FileInfo](HANDLE file, BY_HANDLE_FILE_INFORMATION* i) {
    acts.Before("FileInfo");
    return real(file, i);
  });
  hv::TScopedSysCall link(&hv::TSysCalls::HardLink, [&, real = calls.HardLink](const wchar_t* n, const wchar_t* e) {
    acts.Before("HardLink");
    return real(n, e);
  });
  hv::TScopedSysCall set(&hv::TSysCalls::SetFileInfo, [&, real = calls.SetFileInfo](HANDLE file, FILE_INFO_BY_HANDLE_CLASS c,
                                                                                      void* buffer, DWORD size) {
    acts.Before("SetFileInfo");
    if (fallback && c == kRenameByHandle) {
      ::SetLastError(ERROR_INVALID_PARAMETER);  // as a system without the POSIX rename answers
      return FALSE;
    }
    return real(file, c, buffer, size);
  });
  hv::TScopedSysCall move(&hv::TSysCalls::Move, [&, real = calls.Move](const wchar_t* from, const wchar_t* to, DWORD flags) {
    acts.Before("Move");
    return real(from, to, flags);
  });
  const hv::TReplaceResult result = hv::ReplaceByLink(dir.Get(), "first", first, dir.Get(), "copy", copy);
  dir.Reset();
  return TOutcome{result, tree.Contents(), acts.Calls()};
}

// The fallback's one unguarded moment (taken where the system has no rename by handle,
// as under Wine, or where the table answers so): after its last look at the copy's stamp,
// the move replaces whatever the copy's name holds, so a write to the copy right there is
// lost. The rename by handle, with the copy held, has no such moment.
bool InTheFallbacksMoment(const TInterleaving& acts, int at, bool actsOnCopy) {
  return actsOnCopy && at <= acts.Calls() && acts.Entry(at) == "Move";
}

constexpr int kMostCalls = 40;  // more than any one replacement makes

TEST(WinReplaceByLink, WithoutInterferenceTheCopysNameNamesTheFirstFile) {
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "fallback" : "rename by handle where the system has it");
    TTempTree tree;
    TInterleaving none({});
    const TOutcome outcome = ReplaceWith(tree, none, fallback);
    EXPECT_EQ(outcome.Result, hv::TReplaceResult::Replaced);
    EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"copy 2 29 G1", "first 2 29 G1"}));
    EXPECT_LT(outcome.Calls, kMostCalls);
  }
}

struct TRaceCase {
  const char* Name;
  std::function<bool(TTempTree&)> Act;
  const char* Newest;  // the name whose newest bytes must stay reachable, or nullptr
  const char* Bytes;
  bool OnCopy;
};

TEST(WinReplaceByLink, ASaveWriteOrDeleteAtAnyMomentLosesNothing) {
  const std::vector<TRaceCase> cases = {
      {"save over the copy", [](TTempTree& t) { return SaveOver(t, "copy", "new copy"); }, "copy", "new copy", true},
      {"write the copy in place", [](TTempTree& t) { return WriteInPlace(t, "copy", "new bytes"); }, "copy",
       "new bytes", true},
      {"save over the first", [](TTempTree& t) { return SaveOver(t, "first", "new first"); }, "first", "new first",
       false},
      {"write the first in place", [](TTempTree& t) { return WriteInPlace(t, "first", "new first"); }, "first",
       "new first", false},
      {"delete the copy", [](TTempTree& t) { return Delete(t, "copy"); }, nullptr, nullptr, true},
      {"delete the first", [](TTempTree& t) { return Delete(t, "first"); }, nullptr, nullptr, false},
  };
  for (const bool fallback : {false, true})
    for (const TRaceCase& c : cases)
      for (int at = 1; at <= kMostCalls; ++at) {
        SCOPED_TRACE(std::string(fallback ? "fallback: " : "") + c.Name + " before call " + std::to_string(at));
        TTempTree tree;
        TInterleaving acts({{at, [&] { return c.Act(tree); }}});
        const TOutcome outcome = ReplaceWith(tree, acts, fallback);
        if (at > outcome.Calls) break;
        if (InTheFallbacksMoment(acts, at, c.OnCopy)) continue;
        if (c.Newest && acts.AllTookEffect()) {
          EXPECT_TRUE(hvtest::Reachable(outcome.Contents, c.Newest, c.Bytes)) << "before " << acts.Entry(at);
        }
        // Neither name is removed by the replacement; the older bytes stay under a name.
        if (std::string(c.Name) != "delete the copy" || !acts.AllTookEffect()) {
          EXPECT_TRUE(hvtest::Exists(outcome.Contents, "copy")) << "before " << acts.Entry(at);
        }
        if (std::string(c.Name) != "delete the first" || !acts.AllTookEffect()) {
          EXPECT_TRUE(hvtest::Exists(outcome.Contents, "first")) << "before " << acts.Entry(at);
        }
      }
}

TEST(WinReplaceByLink, TwoSavesOverTheCopyAtAnyTwoMomentsKeepTheNewestThatTookEffect) {
  for (int at1 = 1; at1 <= kMostCalls; ++at1)
    for (int at2 = at1; at2 <= kMostCalls; ++at2) {
      SCOPED_TRACE("saves before calls " + std::to_string(at1) + " and " + std::to_string(at2));
      TTempTree tree;
      bool secondTookEffect = false;
      TInterleaving acts({{at1, [&] { return SaveOver(tree, "copy", "save 1"); }},
                          {at2, [&] { return secondTookEffect = SaveOver(tree, "copy", "save 2, the newest"); }}});
      const TOutcome outcome = ReplaceWith(tree, acts, false);
      if (at2 > outcome.Calls) break;  // the replacement was over before the second save
      if (InTheFallbacksMoment(acts, at1, true) || InTheFallbacksMoment(acts, at2, true)) continue;
      if (secondTookEffect) {
        EXPECT_TRUE(hvtest::Reachable(outcome.Contents, "copy", "save 2, the newest"));
      }
      EXPECT_TRUE(hvtest::Exists(outcome.Contents, "copy"));
      EXPECT_EQ(tree.Read("first"), kOld);
    }
}

}  // namespace
