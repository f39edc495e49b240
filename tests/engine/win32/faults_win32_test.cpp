// Faults during a run on Windows: failing or racing calls through the table in
// platform/win32/syscalls.h, and what a real file held open by another program does.
// After each, every name must still exist with its content and no temporary name stays.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"
#include <sddl.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "engine/replacebylink.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/support/recordingrun.h"
#include "tests/support/reasonpairs.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;
using R = hv::TLeftReason;
using Left = std::vector<std::pair<std::string, hv::TLeftReason>>;

const std::string kSave(3000, 's');
// FileRenameInfoEx, the rename by handle with POSIX semantics.
constexpr auto kRenameByHandle = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
// FileDispositionInfoEx, the removal by handle with POSIX semantics, and its flags
// FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS.
constexpr auto kRemoveByHandle = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDeleteWithPosixSemantics = 0x1 | 0x2;

bool EndsWith(const wchar_t* path, const std::string& tail) {
  const std::wstring p = path, t = hv::Widen("\\" + tail);
  return p.size() >= t.size() && p.compare(p.size() - t.size(), t.size(), t) == 0;
}

// The path a handle was opened by, as the system tells it now.
std::wstring PathOf(HANDLE handle) {
  std::wstring path(1024, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  path.resize(length < path.size() ? length : 0);
  return path;
}

Left Relative(const TTempTree& tree, const Left& left) {
  Left relative;
  for (const auto& [path, reason] : left) relative.emplace_back(tree.Relative(path), reason);
  return relative;
}

// Files of one content in walk order; returns their names.
std::vector<std::string> Copies(TTempTree& tree, int count) {
  std::vector<std::string> names = {"p", "q", "r", "s"};
  names.resize(static_cast<size_t>(count));
  const auto order = hvtest::WalkOrder(tree, "", names);
  for (const std::string& name : order) tree.Write(name, kSave);
  return order;
}

// A link the system refuses: to a first file that takes no more names, or across
// volumes that it cannot tell apart by their serial numbers.
TEST(WinFaults, ALinkTheSystemRefusesLeavesTheCopyWithItsReason) {
  struct TCase {
    const char* Name;
    DWORD Error;
    R Reason;
    bool Promoted;  // the copy becomes the first file for the later copies
  };
  for (const TCase& c : {TCase{"too many links", ERROR_TOO_MANY_LINKS, R::LinkLimit, true},
                         TCase{"not the same device", ERROR_NOT_SAME_DEVICE, R::OtherMount, false},
                         // ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS: a sync client's file takes
                         // no further name; ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING.
                         TCase{"a cloud file refusing links", 396, R::OnlineOnly, false},
                         TCase{"the sync client not running", 362, R::OnlineOnly, false},
                         TCase{"the first file held by another program", ERROR_SHARING_VIOLATION, R::InUse, false},
                         TCase{"access refused (controlled folder access)", ERROR_ACCESS_DENIED, R::AccessDenied, false},
                         TCase{"the drive full", ERROR_DISK_FULL, R::NoSpace, false},
                         TCase{"the user's quota used up", 1295, R::NoSpace, false},
                         TCase{"a bad sector", ERROR_CRC, R::IoError, false}}) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const auto names = Copies(tree, c.Promoted ? 3 : 2);
    const auto before = tree.Contents();
    hv::TScopedSysCall link(&hv::TSysCalls::HardLink,
                            [&, real = hv::SysCalls().HardLink](const wchar_t* newName, const wchar_t* existing) {
                              if (EndsWith(existing, names[0])) {
                                ::SetLastError(c.Error);
                                return FALSE;
                              }
                              return real(newName, existing);
                            });
    const auto run = RecordRun(tree.RunPath());
    EXPECT_EQ(tree.Contents(), before) << "every name kept, no temporary name left";
    EXPECT_EQ(Relative(tree, run.Left), (Left{{names[1], c.Reason}}));
    EXPECT_NE(tree.Identity(names[0]), tree.Identity(names[1]));
    if (c.Promoted) {
      EXPECT_EQ(tree.Identity(names[1]), tree.Identity(names[2]));
      EXPECT_EQ(run.DuplicatesReplaced, 1);
    } else {
      EXPECT_EQ(run.DuplicatesReplaced, 0);
    }
  }
}

// The rename of the first file's temporary name over the copy fails: by handle (where the
// system has the POSIX rename and refuses it), or by MoveFileExW after the system answered
// as one without that rename. Either way the copy stays as it was and the temporary name
// goes.
TEST(WinFaults, ARenameFailingAfterTheLinkLeavesTheCopyAndNoTemporaryName) {
  struct TCase {
    const char* Name;
    DWORD RenameError;  // the answer to the rename by handle
    bool MoveFails;
    R Reason;
  };
  for (const TCase& c : {TCase{"the rename by handle refused", ERROR_ACCESS_DENIED, false, R::AccessDenied},
                         TCase{"the rename by handle over a held copy", ERROR_SHARING_VIOLATION, false, R::InUse},
                         TCase{"the fallback's move refused", ERROR_INVALID_PARAMETER, true, R::AccessDenied},
                         TCase{"the fallback's move failing otherwise", ERROR_INVALID_PARAMETER, true, R::Unreadable}}) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const auto names = Copies(tree, 2);
    const auto listing = tree.Listing();
    bool renamed = false, moved = false;
    hv::TScopedSysCall rename(&hv::TSysCalls::SetFileInfo,
                              [&, real = hv::SysCalls().SetFileInfo](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                                                     void* buffer, DWORD size) {
                                if (infoClass == kRenameByHandle) {
                                  renamed = true;
                                  ::SetLastError(c.RenameError);
                                  return FALSE;
                                }
                                return real(file, infoClass, buffer, size);
                              });
    hv::TScopedSysCall move(&hv::TSysCalls::Move, [&, real = hv::SysCalls().Move](const wchar_t* from, const wchar_t* to,
                                                                                  DWORD flags) {
      if (c.MoveFails && EndsWith(to, names[1])) {
        moved = true;
        ::SetLastError(c.Reason == R::AccessDenied ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
        return FALSE;
      }
      return real(from, to, flags);
    });
    const auto run = RecordRun(tree.RunPath());
    EXPECT_TRUE(renamed);
    EXPECT_EQ(moved, c.MoveFails);
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(run.DuplicatesReplaced, 0);
    EXPECT_EQ(Relative(tree, run.Left), (Left{{names[1], c.Reason}}));
  }
}

// A spare temporary name (here: the rename over the copy was refused) is removed with
// POSIX semantics, so that it does not stay pending while another program holds the first
// file; where the system or drive has no such disposition, with the classic one; where it
// refuses for another reason, the name stays for a later run, the copy as it was.
TEST(WinFaults, ASpareTemporaryNameGoesWithPosixSemanticsOrTheClassicDisposition) {
  struct TCase {
    const char* Name;
    DWORD Answer;  // to FileDispositionInfoEx; ERROR_SUCCESS: the system's own answer
    bool Classic;  // the classic disposition then asked
    bool Stays;    // the temporary name is still there afterwards
  };
  for (const TCase& c : {TCase{"the system's answer", ERROR_SUCCESS, false, false},
                         TCase{"no such class (before Windows 10 1607)", ERROR_INVALID_PARAMETER, true, false},
                         TCase{"not on this file system", ERROR_NOT_SUPPORTED, true, false},
                         TCase{"refused", ERROR_ACCESS_DENIED, false, true}}) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const auto names = Copies(tree, 2);
    const auto listing = tree.Listing();
    std::vector<DWORD> flags;
    DWORD realAnswer = ERROR_SUCCESS;
    bool classic = false;
    hv::TScopedSysCall set(&hv::TSysCalls::SetFileInfo,
                           [&, real = hv::SysCalls().SetFileInfo](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                                                  void* buffer, DWORD size) {
                             if (infoClass == kRenameByHandle) {
                               ::SetLastError(ERROR_ACCESS_DENIED);
                               return FALSE;
                             }
                             if (infoClass == kRemoveByHandle) {
                               EXPECT_EQ(size, sizeof(DWORD));
                               flags.push_back(*static_cast<DWORD*>(buffer));
                               if (c.Answer != ERROR_SUCCESS) {
                                 ::SetLastError(c.Answer);
                                 return FALSE;
                               }
                               const BOOL done = real(file, infoClass, buffer, size);
                               if (!done) realAnswer = ::GetLastError();
                               return done;
                             }
                             if (infoClass == FileDispositionInfo) classic = true;
                             return real(file, infoClass, buffer, size);
                           });
    const auto run = RecordRun(tree.RunPath());
    EXPECT_EQ(flags, std::vector<DWORD>{kDeleteWithPosixSemantics});
    // A system without the POSIX disposition (Wine answers so) takes the classic one.
    const bool systemLacksIt = realAnswer != ERROR_SUCCESS;
    if (systemLacksIt) std::cout << "the system answers error " << realAnswer << " to FileDispositionInfoEx\n";
    EXPECT_EQ(classic, c.Classic || systemLacksIt);
    EXPECT_EQ(run.DuplicatesReplaced, 0);
    EXPECT_EQ(tree.Read(names[1]), kSave);
    if (c.Stays) {
      EXPECT_EQ(tree.Listing().size(), listing.size() + 1);
      EXPECT_EQ(tree.Links(names[0]), 2u);
    } else {
      EXPECT_EQ(tree.Listing(), listing);
    }
  }
}

// The fallback taken where the system has no POSIX rename (as under Wine): the copy's
// name then names the first file, with no temporary name left.
TEST(WinFaults, WithoutTheRenameByHandleTheCopyIsReplacedByTheFallback) {
  TTempTree tree;
  const auto names = Copies(tree, 3);
  hv::TScopedSysCall rename(&hv::TSysCalls::SetFileInfo,
                            [real = hv::SysCalls().SetFileInfo](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                                                void* buffer, DWORD size) {
                              if (infoClass == kRenameByHandle) {
                                ::SetLastError(ERROR_INVALID_PARAMETER);
                                return FALSE;
                              }
                              return real(file, infoClass, buffer, size);
                            });
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, 2);
  EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"p 3 3000 G1", "q 3 3000 G1", "r 3 3000 G1"}));
}

// A copy that another program holds open for writing (a game still saving) cannot be
// held against writers: it is left as it is, in use by that program.
TEST(WinFaults, ACopyOpenForWritingElsewhereIsLeftAlone) {
  TTempTree tree;
  const auto names = Copies(tree, 2);
  const auto listing = tree.Listing();
  const HANDLE writer = ::CreateFileW(hv::SystemPath(tree.Path(names[1])).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const auto run = RecordRun(tree.RunPath());
  ::CloseHandle(writer);
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
  EXPECT_EQ(Relative(tree, run.Left), (Left{{names[1], R::InUse}}));
}

// Another program writes a file while the replacement links: the copy is held against
// writers by then, so its write is refused; the first file's write makes the new name
// another file than the one compared, and the copy is compared again. Neither write is
// lost.
TEST(WinFaults, AWriteBetweenComparisonAndReplacementIsNeverLost) {
  for (const int written : {0, 1}) {
    SCOPED_TRACE(written == 0 ? "first written" : "copy written");
    TTempTree tree;
    const auto names = Copies(tree, 2);
    const std::string target = tree.Path(names[written]);
    bool tried = false, wrote = false;
    hv::TScopedSysCall link(&hv::TSysCalls::HardLink,
                            [&, real = hv::SysCalls().HardLink](const wchar_t* newName, const wchar_t* existing) {
                              if (!tried) {
                                tried = true;
                                const HANDLE file = ::CreateFileW(hv::SystemPath(target).c_str(), GENERIC_WRITE,
                                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                                if (file != INVALID_HANDLE_VALUE) {
                                  DWORD done = 0;
                                  ::Sleep(20);  // a later write time
                                  wrote = ::WriteFile(file, "NEW!", 4, &done, nullptr) && done == 4;
                                  ::CloseHandle(file);
                                }
                              }
                              return real(newName, existing);
                            });
    const auto run = RecordRun(tree.RunPath());
    ASSERT_TRUE(tried);
    const std::string written4 = "NEW!" + kSave.substr(4);
    if (written == 1) {
      EXPECT_FALSE(wrote) << "the copy is held against writers from its check to its replacement";
      EXPECT_EQ(tree.Read(names[1]), kSave);
      EXPECT_EQ(run.DuplicatesReplaced, 1);
    } else {
      ASSERT_TRUE(wrote);
      EXPECT_EQ(tree.Read(names[0]), written4);
      EXPECT_EQ(tree.Read(names[1]), kSave);
      EXPECT_NE(tree.Identity(names[0]), tree.Identity(names[1]));
      EXPECT_EQ(run.DuplicatesReplaced, 0);
      // Compared again with the first file as it is now: a content of its own.
      EXPECT_TRUE(run.Left.empty());
    }
    EXPECT_EQ(tree.Listing().size(), 2u) << "no temporary name left";
  }
}

// A file whose reads fail, a folder that cannot be opened and one that cannot be listed:
// each is reported once and the run goes on with the rest.
TEST(WinFaults, UnreadableFilesAndFoldersAreReportedAndTheRunCompletes) {
  TTempTree tree;
  const auto names = Copies(tree, 3);
  tree.Write("locked/x", kSave);
  tree.Write("unlisted/x", kSave);
  const auto failing = [&](HANDLE handle) {
    const std::wstring path = PathOf(handle);
    return EndsWith(path.c_str(), names[1]) || EndsWith(path.c_str(), "unlisted");
  };
  hv::TScopedSysCall create(
      &hv::TSysCalls::Create, [&, real = hv::SysCalls().Create](const wchar_t* path, DWORD access, DWORD share,
                                                                DWORD disposition, DWORD flags) {
        if (EndsWith(path, "locked")) {
          ::SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        return real(path, access, share, disposition, flags);
      });
  hv::TScopedSysCall read(&hv::TSysCalls::Read,
                          [&, real = hv::SysCalls().Read](HANDLE file, void* buffer, DWORD count, DWORD* got) {
                            if (failing(file)) {
                              ::SetLastError(ERROR_CRC);
                              return FALSE;
                            }
                            return real(file, buffer, count, got);
                          });
  hv::TScopedSysCall list(&hv::TSysCalls::FileInfoEx,
                          [&, real = hv::SysCalls().FileInfoEx](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                                                void* buffer, DWORD size) {
                            if ((infoClass == FileIdBothDirectoryInfo || infoClass == FileIdBothDirectoryRestartInfo) &&
                                failing(file)) {
                              ::SetLastError(ERROR_ACCESS_DENIED);
                              return FALSE;
                            }
                            return real(file, infoClass, buffer, size);
                          });
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.Completions, 1);
  EXPECT_EQ(tree.Read(names[1]), kSave);
  EXPECT_NE(tree.Identity(names[1]), tree.Identity(names[0]));
  EXPECT_EQ(tree.Identity(names[0]), tree.Identity(names[2]));
  Left left = Relative(tree, run.Left);
  std::sort(left.begin(), left.end());
  // A read that fails with a data error says so.
  EXPECT_EQ(left, (Left{{"locked/", R::Unreadable}, {names[1], R::IoError}, {"unlisted/", R::Unreadable}}));
}

// A copy that cannot be opened for its comparison: the system's reason is the copy's.
TEST(WinFaults, ACopyThatCannotBeOpenedForReadingHasTheSystemsReason) {
  struct TCase {
    const char* Name;
    DWORD Error;
    R Reason;
  };
  for (const TCase& c : {TCase{"held by another program", ERROR_SHARING_VIOLATION, R::InUse},
                         TCase{"locked by another program", ERROR_LOCK_VIOLATION, R::InUse},
                         TCase{"refused by its access list", ERROR_ACCESS_DENIED, R::AccessDenied},
                         TCase{"gone since the listing", ERROR_FILE_NOT_FOUND, R::Changed},
                         TCase{"a device error", ERROR_IO_DEVICE, R::IoError},
                         TCase{"kept only online, the sync client stopped", 362, R::OnlineOnly},
                         TCase{"anything else", ERROR_GEN_FAILURE, R::Unreadable}}) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const auto names = Copies(tree, 2);
    const auto listing = tree.Listing();
    hv::TScopedSysCall create(
        &hv::TSysCalls::Create, [&, real = hv::SysCalls().Create](const wchar_t* path, DWORD access, DWORD share,
                                                                  DWORD disposition, DWORD flags) {
          if ((access & GENERIC_READ) && EndsWith(path, names[1])) {
            ::SetLastError(c.Error);
            return INVALID_HANDLE_VALUE;
          }
          return real(path, access, share, disposition, flags);
        });
    const auto run = RecordRun(tree.RunPath());
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(Relative(tree, run.Left), (Left{{names[1], c.Reason}}));
  }
}

// A folder moved out of the tree while the run reads one of its files: the run changes
// nothing there any more, neither as the copy's folder nor as the first file's.
TEST(WinFaults, AFolderMovedOutOfTheTreeIsLeftAlone) {
  for (const bool movedIsFirsts : {false, true}) {
    SCOPED_TRACE(movedIsFirsts ? "the first files' folder moves out" : "the copies' folder moves out");
    TTempTree tree, outside;
    const auto folders = hvtest::WalkOrder(tree, "", {"p", "q"});
    for (const std::string& f : folders) tree.Remove(f);
    const std::string firsts = folders[0], copies = folders[1];
    for (int i = 0; i < 4; ++i) {
      const std::string bytes(static_cast<size_t>(2000 + i), static_cast<char>('a' + i));
      tree.Write(firsts + "/s" + std::to_string(i), bytes);
      tree.Write(copies + "/s" + std::to_string(i), bytes);
      tree.Write(copies + "/t" + std::to_string(i), bytes);
    }
    const std::string moved = movedIsFirsts ? firsts : copies;
    bool done = false, movedOk = false;
    hv::TScopedSysCall read(&hv::TSysCalls::Read,
                            [&, real = hv::SysCalls().Read](HANDLE file, void* buffer, DWORD count, DWORD* got) {
                              const BOOL ok = real(file, buffer, count, got);
                              if (!done && PathOf(file).find(hv::Widen("\\" + copies + "\\")) != std::wstring::npos) {
                                done = true;
                                movedOk = ::MoveFileExW(hv::SystemPath(tree.Path(moved)).c_str(),
                                                        hv::SystemPath(outside.Path(moved)).c_str(), 0) != 0;
                              }
                              return ok;
                            });
    const auto run = RecordRun(tree.RunPath());
    ASSERT_TRUE(done);
    ASSERT_TRUE(movedOk) << "the system let the folder move while the run held it: error " << ::GetLastError();
    int outsideFiles = 0;
    for (const auto& row : outside.Listing()) {
      if (row.ends_with(" dir")) continue;
      ++outsideFiles;
      EXPECT_EQ(outside.Links(row.substr(0, row.find(' '))), 1u) << row;
    }
    EXPECT_EQ(outsideFiles, movedIsFirsts ? 4 : 8);
    EXPECT_EQ(tree.Contents().size(), movedIsFirsts ? 8u : 4u) << "every name inside kept";
    // Where the copies' folder moves, Windows reports its files one by one (their names no
    // longer lead anywhere) rather than the folder once: only the safety above is asserted.
    if (movedIsFirsts) {
      const Left left = Relative(tree, run.Left);
      EXPECT_EQ(std::count(left.begin(), left.end(), std::make_pair(moved + "/", R::MovedOut)), 1);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tree.Identity(copies + "/s" + std::to_string(i)), tree.Identity(copies + "/t" + std::to_string(i)));
    }
  }
}

// One name left alone for each reason a Windows run knows, each made by the real system
// where it can be (read-only, leftovers, a file written while it is read) and through
// the system-call table where not: each is reported once, with its reason.
TEST(WinFaults, EveryNameLeftAloneIsReportedOnceWithItsReason) {
  TTempTree tree;
  hvtest::TReasonPairs pairs(tree);
  tree.Write("locked/x", "unseen");
  tree.Write("unlisted/x", "unseen");
  const std::string unreadable = pairs.Write("unreadable"), readOnly = pairs.Write("readonly", 0444),
                    otherMount = pairs.Write("mount"), linkLimit = pairs.Write("limit"),
                    changed = pairs.Write("changed"), owner = pairs.Write("owner");
  tree.Write(".hvsave-00000000000000aa-1-00000000000000bb.tmp", "held nowhere else");
  hv::TScopedSysCall create(
      &hv::TSysCalls::Create, [&, real = hv::SysCalls().Create](const wchar_t* path, DWORD access, DWORD share,
                                                                DWORD disposition, DWORD flags) {
        if (EndsWith(path, "locked")) {
          ::SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        return real(path, access, share, disposition, flags);
      });
  hv::TScopedSysCall list(&hv::TSysCalls::FileInfoEx,
                          [&, real = hv::SysCalls().FileInfoEx](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                                                void* buffer, DWORD size) {
                            if ((infoClass == FileIdBothDirectoryInfo || infoClass == FileIdBothDirectoryRestartInfo) &&
                                EndsWith(PathOf(file).c_str(), "unlisted")) {
                              ::SetLastError(ERROR_ACCESS_DENIED);
                              return FALSE;
                            }
                            return real(file, infoClass, buffer, size);
                          });
  hv::TScopedSysCall read(&hv::TSysCalls::Read,
                          [&, real = hv::SysCalls().Read](HANDLE file, void* buffer, DWORD count, DWORD* got) {
                            const std::wstring path = PathOf(file);
                            if (EndsWith(path.c_str(), unreadable)) {
                              ::SetLastError(ERROR_CRC);
                              return FALSE;
                            }
                            return real(file, buffer, count, got);
                          });
  hv::TScopedSysCall link(&hv::TSysCalls::HardLink,
                          [&, real = hv::SysCalls().HardLink](const wchar_t* newName, const wchar_t* existing) {
                            const std::string made = hv::Narrow(newName);
                            const std::string name = made.substr(made.find_last_of('\\') + 1);
                            for (const auto& [copy, error] :
                                 {std::pair{otherMount, ERROR_NOT_SAME_DEVICE}, std::pair{linkLimit, ERROR_TOO_MANY_LINKS}})
                              if (hv::TemporaryNameMadeFor(name, copy)) {
                                ::SetLastError(error);
                                return FALSE;
                              }
                            return real(newName, existing);
                          });
  hv::TScopedSysCall owners(&hv::TSysCalls::Owner, [&, real = hv::SysCalls().Owner](HANDLE file, PSID* sid,
                                                                                    PSECURITY_DESCRIPTOR* descriptor) {
    if (!EndsWith(PathOf(file).c_str(), owner)) return real(file, sid, descriptor);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1, descriptor, nullptr))
      return ::GetLastError();
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(*descriptor, sid, &defaulted);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  // Another program holds the copy open for writing: it may change it at any moment.
  const HANDLE writer = ::CreateFileW(hv::SystemPath(tree.Path("changed/" + changed)).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const auto run = RecordRun(tree.RunPath(), true);
  ::CloseHandle(writer);
  Left left = Relative(tree, run.Left);
  std::sort(left.begin(), left.end());
  Left expected = {{".hvsave-00000000000000aa-1-00000000000000bb.tmp", R::Leftover},      {"changed/" + changed, R::InUse},
                   {"limit/" + linkLimit, R::LinkLimit},  {"locked/", R::Unreadable},
                   {"mount/" + otherMount, R::OtherMount}, {"owner/" + owner, R::OwnerDiffers},
                   {"readonly/" + readOnly, R::ReadOnly}, {"unreadable/" + unreadable, R::IoError},
                   {"unlisted/", R::Unreadable}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
}

}  // namespace
