// One replacement against another process that saves, writes or deletes at every step of
// it: whatever the interleaving, the newest file stays reachable under its name or under
// a temporary name beside it, and no other name goes. The other process acts from inside
// the system-call table, just before the replacement's n-th call.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/replacebylink.h"
#include "platform/findfile.h"
#include "platform/syscalls.h"
#include "tests/support/namesheld.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

const std::string kOld = "the older save, equal in both";

void SaveOver(const TTempTree& tree, const std::string& name, const std::string& bytes) {
  const std::string fresh = tree.Path(name + ".new");
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  ASSERT_EQ(::rename(fresh.c_str(), tree.Path(name).c_str()), 0);
}

void WriteInPlace(const TTempTree& tree, const std::string& name, const std::string& bytes) {
  const int fd = ::open(tree.Path(name).c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return;
  ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

// Calls fn just before the replacement's n-th call of the table (counting from 1) that
// reads or changes the tree, for each (n, fn) given.
class TInterleaving {
public:
  explicit TInterleaving(std::vector<std::pair<int, std::function<void()>>> acts) : FActs(std::move(acts)) {}
  int Calls() const { return FCalls; }

  auto Before() {
    return [this] {
      ++FCalls;
      for (auto& [at, act] : FActs)
        if (at == FCalls) act();
    };
  }

private:
  std::vector<std::pair<int, std::function<void()>>> FActs;
  int FCalls = 0;
};

// Rewrites the file in place with other bytes of the same length and sets its write
// time back, as cp -p over it does: only the change time tells.
void RewriteKeepingTime(const TTempTree& tree, const std::string& name, const std::string& bytes) {
  struct stat st {};
  if (::lstat(tree.Path(name).c_str(), &st) != 0) return;
  const int fd = ::open(tree.Path(name).c_str(), O_WRONLY);
  if (fd < 0) return;
  ::pwrite(fd, bytes.data(), bytes.size(), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(fd, times);
  ::close(fd);
}

struct TOutcome {
  hv::TReplaceResult Result;
  std::vector<std::pair<std::string, std::string>> Contents;  // after, temporary names included
  int Calls;
  int Link;      // the number of the call that linked the first file, 0 if none
  int Exchange;  // the number of the call that exchanged the two names, 0 if none
};

// seen: what the replacement is told SameSecurity read of the two, as a run tells it.
TOutcome ReplaceWith(TTempTree& tree, TInterleaving& acts, const hv::TSecuritySeen& seen = {}) {
  tree.Write("first", kOld);
  tree.Write("copy", kOld);
  hv::TFdHandle dir = hv::OpenFolder(tree.Root());
  hv::TFileStamp first, copy;
  EXPECT_TRUE(hv::StampOf(dir.Get(), "first", first));
  EXPECT_TRUE(hv::StampOf(dir.Get(), "copy", copy));
  auto before = acts.Before();
  int linkAt = 0, exchange = 0;
  hv::TScopedSysCall link(&hv::TSysCalls::LinkAt, [&](int a, const char* b, int c, const char* d, int e) {
    before();
    if (linkAt == 0) linkAt = acts.Calls();
    return ::linkat(a, b, c, d, e);
  });
  hv::TScopedSysCall rename(&hv::TSysCalls::RenameAt, [&](int a, const char* b, int c, const char* d, unsigned e) {
    before();
    if ((e & RENAME_EXCHANGE) && exchange == 0) exchange = acts.Calls();
    return ::renameat2(a, b, c, d, e);
  });
  hv::TScopedSysCall unlink(&hv::TSysCalls::UnlinkAt, [&](int a, const char* b, int c) {
    before();
    return ::unlinkat(a, b, c);
  });
  hv::TScopedSysCall stat(&hv::TSysCalls::FStatAt, [&](int a, const char* b, struct stat* c, int d) {
    before();
    return ::fstatat(a, b, c, d);
  });
  const hv::TReplaceResult result = hv::ReplaceByLink(dir.Get(), "first", first, dir.Get(), "copy", copy, seen);
  return TOutcome{result, tree.Contents(), acts.Calls(), linkAt, exchange};
}

constexpr int kMostCalls = 12;  // more than any one replacement makes

TEST(ReplaceByLink, WithoutInterferenceTheCopysNameNamesTheFirstFile) {
  TTempTree tree;
  TInterleaving none({});
  const TOutcome outcome = ReplaceWith(tree, none);
  EXPECT_EQ(outcome.Result, hv::TReplaceResult::Replaced);
  EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"copy 2 29 G1", "first 2 29 G1"}));
  EXPECT_LT(outcome.Calls, kMostCalls);
}

TEST(ReplaceByLink, TwoSavesOverTheCopyAtAnyTwoMomentsKeepTheNewest) {
  for (int at1 = 1; at1 <= kMostCalls; ++at1)
    for (int at2 = at1; at2 <= kMostCalls; ++at2) {
      SCOPED_TRACE("saves before calls " + std::to_string(at1) + " and " + std::to_string(at2));
      TTempTree tree;
      TInterleaving acts({{at1, [&] { SaveOver(tree, "copy", "save 1"); }},
                          {at2, [&] { SaveOver(tree, "copy", "save 2, the newest"); }}});
      const TOutcome outcome = ReplaceWith(tree, acts);
      if (at2 > outcome.Calls) break;  // the replacement was over before the second save
      EXPECT_TRUE(hvtest::Reachable(outcome.Contents, "copy", "save 2, the newest"));
      EXPECT_TRUE(hvtest::Exists(outcome.Contents, "copy"));
      EXPECT_EQ(tree.Read("first"), kOld);
    }
}

// A game that rewrites its save in place: once before the exchange and once after it,
// when the copy's name already names the first file. The second, newest write must stay
// under the copy's name or beside it.
TEST(ReplaceByLink, TwoWritesOfTheCopyInPlaceAtAnyTwoMomentsKeepTheNewest) {
  for (int at1 = 1; at1 <= kMostCalls; ++at1)
    for (int at2 = at1 + 1; at2 <= kMostCalls; ++at2) {
      SCOPED_TRACE("writes before calls " + std::to_string(at1) + " and " + std::to_string(at2));
      TTempTree tree;
      TInterleaving acts({{at1, [&] { WriteInPlace(tree, "copy", "write 1"); }},
                          {at2, [&] { WriteInPlace(tree, "copy", "write 2, the newest"); }}});
      const TOutcome outcome = ReplaceWith(tree, acts);
      if (at2 > outcome.Calls) break;
      EXPECT_TRUE(hvtest::Reachable(outcome.Contents, "copy", "write 2, the newest"));
      EXPECT_TRUE(hvtest::Exists(outcome.Contents, "copy"));
      EXPECT_TRUE(hvtest::Exists(outcome.Contents, "first"));
    }
}

struct TRaceCase {
  const char* Name;
  std::function<void(TTempTree&)> Act;
  const char* Newest;  // the name whose newest bytes must stay reachable, or nullptr
  const char* Bytes;
};

TEST(ReplaceByLink, ASaveWriteOrDeleteAtAnyMomentLosesNothing) {
  const std::vector<TRaceCase> cases = {
      {"save over the copy", [](TTempTree& t) { SaveOver(t, "copy", "new copy"); }, "copy", "new copy"},
      {"write the copy in place", [](TTempTree& t) { WriteInPlace(t, "copy", "new bytes"); }, "copy", "new bytes"},
      {"save over the first", [](TTempTree& t) { SaveOver(t, "first", "new first"); }, "first", "new first"},
      {"write the first in place", [](TTempTree& t) { WriteInPlace(t, "first", "new first"); }, "first",
       "new first"},
      {"delete the copy", [](TTempTree& t) { ::unlink(t.Path("copy").c_str()); }, nullptr, nullptr},
      {"delete the first", [](TTempTree& t) { ::unlink(t.Path("first").c_str()); }, nullptr, nullptr},
  };
  for (const TRaceCase& c : cases)
    for (int at = 1; at <= kMostCalls; ++at) {
      SCOPED_TRACE(std::string(c.Name) + " before call " + std::to_string(at));
      TTempTree tree;
      TInterleaving acts({{at, [&] { c.Act(tree); }}});
      const TOutcome outcome = ReplaceWith(tree, acts);
      if (at > outcome.Calls) break;
      if (c.Newest) {
        EXPECT_TRUE(hvtest::Reachable(outcome.Contents, c.Newest, c.Bytes));
      }
      // Neither name is removed by the replacement; the older bytes stay under a name.
      if (std::string(c.Name) != "delete the copy") {
        EXPECT_TRUE(hvtest::Exists(outcome.Contents, "copy"));
      }
      if (std::string(c.Name) != "delete the first") {
        EXPECT_TRUE(hvtest::Exists(outcome.Contents, "first"));
      }
    }
}

// Either file rewritten in place with its length and write time kept (cp -p over it):
// only the change time tells, and the run's own link and exchange move it too. The
// rewritten bytes stay under their name or beside it, and the copy keeps its own bytes
// when the first file was rewritten before the exchange. Not seen: a rewrite landing
// right before or in the exchange, and one of the first file landing right before or
// in the link (whose own change of the change time it is taken for).
TEST(ReplaceByLink, ARewriteKeepingItsTimeIsSeenButNextToTheLinkAndTheExchange) {
  const std::string newer = "the NEWER save, equal in both";
  for (const std::string target : {"copy", "first"})
    for (int at = 1; at <= kMostCalls; ++at) {
      SCOPED_TRACE(target + " rewritten before call " + std::to_string(at));
      TTempTree tree;
      TInterleaving acts({{at, [&] { RewriteKeepingTime(tree, target, newer); }}});
      const TOutcome outcome = ReplaceWith(tree, acts);
      if (at > outcome.Calls) break;
      const int exchange = outcome.Exchange > 0 ? outcome.Exchange : kMostCalls + 1;
      const bool unseen = target == "copy" ? at == exchange - 1 || at == exchange
                                           : at == outcome.Link || at == outcome.Link + 1 || at == exchange;
      if (!unseen) {
        EXPECT_TRUE(hvtest::Reachable(outcome.Contents, target, newer));
        if (target == "first" && at < exchange) {
          EXPECT_EQ(tree.Read("copy"), kOld);
          EXPECT_NE(outcome.Result, hv::TReplaceResult::Replaced);
        }
      }
      EXPECT_TRUE(hvtest::Exists(outcome.Contents, "copy"));
      EXPECT_TRUE(hvtest::Exists(outcome.Contents, "first"));
    }
}

struct TGiven {
  const char* Name;
  const char* Target;  // the name the owner or mode is given through
  bool NeedsRoot;
  std::function<void(const std::string& path)> Give;
  std::function<bool(const struct stat&)> Shows;
};

// An owner, group or mode given to either file at any moment of the replacement reaches
// no other name: each name ends either as a name of the file it was given to, if it was
// one when it was given, showing what was given, or as a name of its own file as it was
// (put back, when what was given came through the copy's name while it named the first
// file: it stays on the first file). So too when the replacement is told that both had no
// attributes at their stamps, as a run tells it, and reads them only after the exchange.
TEST(ReplaceByLink, AnOwnerOrModeGivenAtAnyMomentPassesToNoOtherName) {
  const std::vector<TGiven> cases = {
      {"copy made read-only", "copy", false, [](const std::string& p) { ::chmod(p.c_str(), 0444); },
       [](const struct stat& st) { return (st.st_mode & 07777) == 0444; }},
      {"copy given to another user", "copy", true, [](const std::string& p) { ::chown(p.c_str(), 4321, 4321); },
       [](const struct stat& st) { return st.st_uid == 4321 && st.st_gid == 4321; }},
      {"copy given a user attribute", "copy", false,
       [](const std::string& p) { ::lsetxattr(p.c_str(), "user.note", "x", 1, 0); },
       [](const struct stat& st) { return st.st_size < 0; }},  // told by the attribute below
      {"first made setuid", "first", false, [](const std::string& p) { ::chmod(p.c_str(), 04755); },
       [](const struct stat& st) { return (st.st_mode & 07777) == 04755; }},
      {"first made private", "first", false, [](const std::string& p) { ::chmod(p.c_str(), 0600); },
       [](const struct stat& st) { return (st.st_mode & 07777) == 0600; }},
      {"first given to another user", "first", true, [](const std::string& p) { ::chown(p.c_str(), 4321, 4321); },
       [](const struct stat& st) { return st.st_uid == 4321 && st.st_gid == 4321; }},
      {"first given a user attribute", "first", false,
       [](const std::string& p) { ::lsetxattr(p.c_str(), "user.note", "x", 1, 0); },
       [](const struct stat& st) { return st.st_size < 0; }},
  };
  auto shows = [](const TGiven& c, const std::string& path) {
    struct stat st {};
    char value[8];
    return ::lstat(path.c_str(), &st) == 0 && (c.Shows(st) || ::lgetxattr(path.c_str(), "user.note", value, 8) > 0);
  };
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const bool told : {false, true})
    for (const TGiven& c : cases) {
      if (c.NeedsRoot && ::geteuid() != 0) continue;
      for (int at = 1; at <= kMostCalls; ++at) {
        SCOPED_TRACE(std::string(c.Name) + " before call " + std::to_string(at) +
                     (told ? ", told what was seen" : ", reading the attributes itself"));
        TTempTree tree;
        std::map<std::string, ino_t> own, whenGiven;
        TInterleaving acts({{1,
                             [&] {
                               for (const char* name : {"copy", "first"}) own[name] = inode(tree.Path(name));
                             }},
                            {at, [&] {
                               c.Give(tree.Path(c.Target));
                               for (const char* name : {"copy", "first"}) whenGiven[name] = inode(tree.Path(name));
                             }}});
        const TOutcome outcome = ReplaceWith(tree, acts, told ? hv::TSecuritySeen::PlainPair() : hv::TSecuritySeen());
        if (at > outcome.Calls) break;
        const ino_t given = whenGiven[c.Target];
        for (const std::string name : {"copy", "first"}) {
          SCOPED_TRACE(name);
          const ino_t now = inode(tree.Path(name));
          if (whenGiven[name] == given && now == given) {
            EXPECT_TRUE(shows(c, tree.Path(name)));
          } else {
            EXPECT_EQ(now, own[name]);
            EXPECT_FALSE(shows(c, tree.Path(name)));
          }
        }
        EXPECT_EQ(tree.Read("copy"), kOld);
        EXPECT_EQ(tree.Read("first"), kOld);
      }
    }
}

TEST(ReplaceByLink, FailingCallsLeaveTheCopyAndNoTemporaryName) {
  struct TFailure {
    int Errno;
    bool InLink;  // else in the exchange
    hv::TReplaceResult Expected;
  };
  for (const TFailure& f : {TFailure{EMLINK, true, hv::TReplaceResult::LinkLimit},
                            TFailure{EXDEV, true, hv::TReplaceResult::CrossDevice},
                            TFailure{EPERM, true, hv::TReplaceResult::Immutable},
                            TFailure{EIO, true, hv::TReplaceResult::IoError},
                            TFailure{ENOSPC, true, hv::TReplaceResult::NoSpace},
                            TFailure{EDQUOT, true, hv::TReplaceResult::NoSpace},
                            TFailure{EROFS, true, hv::TReplaceResult::ReadOnlyDrive},
                            TFailure{ENOMEM, true, hv::TReplaceResult::Failed},
                            TFailure{ENOSPC, false, hv::TReplaceResult::NoSpace},
                            TFailure{EIO, false, hv::TReplaceResult::IoError},
                            TFailure{EMLINK, false, hv::TReplaceResult::LinkLimit},
                            TFailure{EPERM, false, hv::TReplaceResult::Immutable},
                            TFailure{EACCES, false, hv::TReplaceResult::ReadOnly},
                            TFailure{ENOENT, false, hv::TReplaceResult::Changed}}) {
    SCOPED_TRACE(std::to_string(f.Errno) + (f.InLink ? " in the link" : " in the exchange"));
    TTempTree tree;
    tree.Write("first", kOld);
    tree.Write("copy", kOld);
    const auto listing = tree.Listing();
    hv::TFdHandle dir = hv::OpenFolder(tree.Root());
    hv::TFileStamp first, copy;
    hv::StampOf(dir.Get(), "first", first);
    hv::StampOf(dir.Get(), "copy", copy);
    auto fail = [&](int) {
      errno = f.Errno;
      return -1;
    };
    hv::TReplaceResult result;
    if (f.InLink) {
      hv::TScopedSysCall link(&hv::TSysCalls::LinkAt, [&](int, const char*, int, const char*, int) { return fail(0); });
      result = hv::ReplaceByLink(dir.Get(), "first", first, dir.Get(), "copy", copy);
    } else {
      hv::TScopedSysCall rename(&hv::TSysCalls::RenameAt,
                                [&](int, const char*, int, const char*, unsigned) { return fail(0); });
      result = hv::ReplaceByLink(dir.Get(), "first", first, dir.Get(), "copy", copy);
    }
    EXPECT_EQ(result, f.Expected);
    EXPECT_EQ(tree.Listing(), listing);
  }
}

TEST(ReplaceByLink, ANameTakenByChanceIsPassedOverForAnother) {
  for (const int taken : {1, 3, 17}) {
    SCOPED_TRACE(taken);
    TTempTree tree;
    tree.Write("first", kOld);
    tree.Write("copy", kOld);
    hv::TFdHandle dir = hv::OpenFolder(tree.Root());
    hv::TFileStamp first, copy;
    hv::StampOf(dir.Get(), "first", first);
    hv::StampOf(dir.Get(), "copy", copy);
    int calls = 0;
    std::set<std::string> tried;
    hv::TScopedSysCall link(&hv::TSysCalls::LinkAt, [&](int a, const char* b, int c, const char* d, int e) {
      tried.insert(d);
      if (++calls <= taken) {
        errno = EEXIST;
        return -1;
      }
      return ::linkat(a, b, c, d, e);
    });
    const hv::TReplaceResult result = hv::ReplaceByLink(dir.Get(), "first", first, dir.Get(), "copy", copy);
    EXPECT_EQ(static_cast<int>(tried.size()), calls) << "each attempt a new name";
    if (taken < 17) {
      EXPECT_EQ(result, hv::TReplaceResult::Replaced);
      EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"copy 2 29 G1", "first 2 29 G1"}));
    } else {
      EXPECT_EQ(result, hv::TReplaceResult::Failed);
      EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"copy 1 29 G1", "first 1 29 G2"}));
    }
  }
}

int NoExchange(int a, const char* b, int c, const char* d, unsigned flags) {
  if (flags & RENAME_EXCHANGE) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(a, b, c, d, flags);
}

TEST(ReplaceByLink, WithoutAnExchangeTheCopyIsRenamedOverWhenStillAsCompared) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "copy saved over before" : "copy as compared");
    TTempTree tree;
    tree.Write("first", kOld);
    tree.Write("copy", kOld);
    hv::TFdHandle dir = hv::OpenFolder(tree.Root());
    hv::TFileStamp first, copy;
    hv::StampOf(dir.Get(), "first", first);
    hv::StampOf(dir.Get(), "copy", copy);
    if (changed) SaveOver(tree, "copy", "new copy");
    hv::TScopedSysCall rename(&hv::TSysCalls::RenameAt, NoExchange);
    const hv::TReplaceResult result = hv::ReplaceByLink(dir.Get(), "first", first, dir.Get(), "copy", copy);
    if (changed) {
      EXPECT_EQ(result, hv::TReplaceResult::Changed);
      EXPECT_EQ(tree.Read("copy"), "new copy");
      EXPECT_EQ(tree.Listing().size(), 2u);
    } else {
      EXPECT_EQ(result, hv::TReplaceResult::Replaced);
      EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"copy 2 29 G1", "first 2 29 G1"}));
    }
  }
}

}  // namespace
