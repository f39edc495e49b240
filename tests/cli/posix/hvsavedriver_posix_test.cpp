// The driver's runs of the hvsave binary: its refusals, its question, its report and
// the report's loss, a stop by a signal, a full drive, and the dry run (as root, and as an
// ordinary user where the folder's permissions matter).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cliargs.h"
#include "cli/escapedpath.h"
#include "engine/programtexts.h"
#include "platform/compressedsize.h"
#include "tests/cli/posix/hvsaverun.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::kSixLines;
using hvtest::OpenVolume;
using hvtest::PlayerUid;
using hvtest::RunHvsave;
using hvtest::TOutput;
using hvtest::TRun;
using hvtest::UnderStrace;

TEST(Cli, AFolderThatCannotBeReachedHasItsOwnMessage) {
  hvtest::TTempTree tree;
  tree.Write("save.dat", "x");
  struct TCase {
    std::string Folder, Err;
  };
  const std::vector<TCase> cases = {
      {tree.Path("gone"), "hvsave: cannot reach '" + tree.Path("gone") + "': No such file or directory\n"},
      {tree.Path("save.dat/x"), "hvsave: cannot reach '" + tree.Path("save.dat/x") + "': Not a directory\n"},
      {tree.Path("save.dat"), "hvsave: '" + tree.Path("save.dat") + "' is not a folder\n"},
      {tree.Path("new\nline"), "hvsave: cannot reach '" + tree.Path("new\\x0aline") + "': No such file or directory\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    const TRun run = RunHvsave({"--yes", c.Folder});
    EXPECT_EQ(run.Status, hv::kExitFolder);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Out, "");
  }
}

TEST(Cli, APipedAnswerEndsThePromptLine) {
  HV_REQUIRE_BTRFS();
  for (const std::string answer : {"n\n", "", "y\n", "yes"}) {
    SCOPED_TRACE(answer);
    hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
    tree.Write("a", "");
    tree.Write("b", "");
    const std::string prompt = "Folder: '" + tree.Root() + "'\n" +
                               "1 of 2 files is a copy of another; about 0.00 MB will be freed.\n" +
                               hv::kWarningText + " [y/N] \n";
    const TRun run = RunHvsave({tree.Root()}, answer);
    const bool yes = answer.starts_with("y");
    EXPECT_EQ(run.Status, yes ? hv::kExitDone : hv::kExitNotConfirmed);
    EXPECT_EQ(run.Err, prompt);
    EXPECT_EQ(run.Out, yes ? kSixLines : "");
  }
}

TEST(Cli, ALostReportIsAnError) {
  HV_REQUIRE_BTRFS();
  // Standard output closed: known before the run, so nothing changes.
  hvtest::TTempTree closedTree(hvtest::TBtrfsVolume::Shared().MountPoint());
  closedTree.Write("a", "same");
  closedTree.Write("b", "same");
  const auto listing = closedTree.Listing();
  const TRun closed = RunHvsave({"--yes", closedTree.Root()}, "", TOutput::Closed);
  EXPECT_EQ(closed.Status, hv::kExitReport);
  EXPECT_EQ(closed.Err, "hvsave: the report could not be written to standard output: Bad file descriptor\n");
  EXPECT_EQ(closedTree.Listing(), listing);

  // A full device: known only when the report is written, after the run.
  hvtest::TTempTree fullTree(hvtest::TBtrfsVolume::Shared().MountPoint());
  fullTree.Write("a", "same");
  fullTree.Write("b", "same");
  const TRun full = RunHvsave({"--yes", fullTree.Root()}, "", TOutput::Full);
  EXPECT_EQ(full.Status, hv::kExitReport);
  EXPECT_EQ(full.Err,
            "hvsave: the folder was processed, but its report could not be written to standard output: "
            "No space left on device\n");

  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(RunHvsave({option}, "", TOutput::Full).Status, hv::kExitReport);
    EXPECT_EQ(RunHvsave({option}, "", TOutput::Closed).Status, hv::kExitReport);
  }
}

TEST(Cli, AnOrdinaryUserIsToldWhatTheFolderDoesNotAllow) {
  HV_REQUIRE_ROOT();
  HV_REQUIRE_BTRFS();
  const uid_t player = PlayerUid();
  // On btrfs and on the machine's own file system alike: the folder's permissions are
  // checked before its drive, so the person learns first what they can mend themselves.
  for (const std::string& base : {OpenVolume(), std::string()}) {
    SCOPED_TRACE(base.empty() ? "machine's own file system" : "btrfs");
    struct TCase {
      unsigned Mode;
      int Status;
      bool Readable;
    };
    const std::vector<TCase> cases = {
        {0700, hv::kExitFolder, false},
        {0711, hv::kExitFolder, false},
        {0755, hv::kExitNoPermission, true},
        {0555, hv::kExitNoPermission, true},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Mode);
      hvtest::TTempTree tree(base);
      tree.Write("a", "same");
      tree.Write("b", "same");
      ::chmod(tree.Root().c_str(), c.Mode);
      const auto listing = tree.Listing();
      const TRun run = RunHvsave({"--yes", "--verbose", tree.Root()}, "", TOutput::Captured, player);
      EXPECT_EQ(run.Status, c.Status);
      EXPECT_EQ(run.Err, c.Readable ? std::string(hv::kNoPermissionMessage) + "\n"
                                    : "hvsave: cannot read the folder '" + tree.Root() + "': Permission denied\n");
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(tree.Listing(), listing);
    }
  }
}

TEST(Cli, CompressionWithoutTheRightToReadCompressedSizesSaysSo) {
  HV_REQUIRE_ROOT();
  HV_REQUIRE_BTRFS();
  const std::string mount = OpenVolume();
  EXPECT_TRUE(hv::CompressedSizesReadable(mount));
  hvtest::TTempTree onOwnDisk;
  EXPECT_FALSE(hv::CompressedSizesReadable(onOwnDisk.Root()));

  const uid_t player = PlayerUid();
  for (const uid_t uid : {uid_t{0}, player}) {
    SCOPED_TRACE(uid);
    hvtest::TTempTree tree(mount);
    tree.Write("a", "");
    tree.Write("b", "");
    for (const std::string& rel : {std::string(), std::string("a"), std::string("b")})
      ASSERT_EQ(::chown(rel.empty() ? tree.Root().c_str() : tree.Path(rel).c_str(), uid, uid), 0);
    const TRun run = RunHvsave({"--yes", "--compress", tree.Root()}, "", TOutput::Captured, uid);
    EXPECT_EQ(run.Status, hv::kExitDone);
    EXPECT_EQ(run.Out, kSixLines);
    EXPECT_EQ(run.Err, uid == 0 ? "" : std::string(hv::kCompressedSizeNote) + "\n");
    // Without --compress there is nothing to say.
    EXPECT_EQ(RunHvsave({"--yes", tree.Root()}, "", TOutput::Captured, uid).Err, "");
  }
}

TEST(Cli, AnInterruptStopsTheRunBetweenTwoFilesAndLeavesNoTemporaryName) {
  HV_REQUIRE_BTRFS();
  if (hvtest::RunProgram({"strace", "-V"}) != 0) GTEST_SKIP() << "strace is missing";
  for (const std::string signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
    for (int i = 0; i < 6; ++i) {
      tree.Write("Slot 1/save" + std::to_string(i), "content " + std::to_string(i));
      tree.Write("Slot 2/save" + std::to_string(i), "content " + std::to_string(i));
    }
    const auto contents = tree.Contents();
    // The signal comes as the first copy's names are exchanged (delivered when the call
    // returns, while the copy's old file is under its temporary name), and the next link
    // waits long enough for the driver to see the request.
    const TRun run = RunHvsave({"--yes", tree.Root()}, "", TOutput::Captured, 0,
                               UnderStrace({"-o", "/dev/null", "-e", "trace=renameat2,linkat", "-e",
                                            "inject=renameat2:signal=" + signal + ":when=1", "-e",
                                            "inject=linkat:delay_enter=1500000:when=2"}));
    EXPECT_EQ(run.Status, 128 + (signal == "INT" ? SIGINT : SIGTERM));
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "hvsave: interrupted; the run stops between two files and gives no report\n");
    EXPECT_EQ(tree.Contents(), contents);
    for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
  }
}

// The calls of a traced run that change the tree at root: every line of the trace that
// names a path below root (descriptors are shown with their paths) but the opens for
// reading and the file-system controls other than defragmenting (which compresses).
std::vector<std::string> ChangingCalls(const std::string& trace, const std::string& root) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(root + "/") == std::string::npos) continue;
    const bool readOpen = line.find("openat(") != std::string::npos && line.find("O_WRONLY") == std::string::npos &&
                          line.find("O_RDWR") == std::string::npos && line.find("O_CREAT") == std::string::npos;
    const bool readControl = line.find("ioctl(") != std::string::npos && line.find("DEFRAG") == std::string::npos;
    if (!readOpen && !readControl) calls.push_back(line);
  }
  return calls;
}

std::vector<std::string> TracePrefix(const std::string& traceFile) {
  // (In a build with AddressSanitizer, its leak check cannot work under ptrace.)
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
  return {"env", asanOptions, "strace", "-f", "-qq", "-y", "-o", traceFile, "-e",
          "trace=openat,ioctl,link,linkat,rename,renameat,renameat2,unlink,unlinkat,truncate,ftruncate,fchmod,"
          "fchmodat,fchown,fchownat,mkdirat,setxattr,fsetxattr,removexattr,fremovexattr"};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ino_t Inode(const hvtest::TTempTree& tree, const std::string& rel) {
  struct stat st;
  return ::lstat(tree.Path(rel).c_str(), &st) == 0 ? st.st_ino : 0;
}

// Fills the volume at mount until it takes nothing more: one large file for the data,
// then empty files with large extended attributes, which are kept with the metadata,
// until no new name is taken.
void FillVolume(const std::string& mount) {
  const std::string block(1 << 20, 'x');
  const int big = ::open((mount + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(big, 0);
  while (::write(big, block.data(), block.size()) > 0) {
  }
  ::close(big);
  ASSERT_EQ(::mkdir((mount + "/fillers").c_str(), 0755), 0);
  const std::string value(12000, 'y');
  for (int i = 0; i < 100000; ++i) {
    const int fd = ::open((mount + "/fillers/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) break;
    const bool set = ::fsetxattr(fd, "user.filler", value.data(), value.size(), 0) == 0;
    ::close(fd);
    if (!set) break;
  }
  ::sync();
}

// A drive that takes no new name: the run stops after a few copies refused in a row,
// gives its report with a line that says why, says so on standard error too, and exits
// with a status of its own. The refusals are made by strace, and by a really full volume.
TEST(Cli, AFullDriveStopsTheRunWithAStatusOfItsOwn) {
  HV_REQUIRE_BTRFS();
  if (hvtest::RunProgram({"strace", "-V"}) != 0) GTEST_SKIP() << "strace is missing";
  hvtest::TBtrfsVolume full({}, "", "256M");
  if (!full.Available()) GTEST_SKIP() << full.SkipReason();
  for (const bool really : {false, true}) {
    SCOPED_TRACE(really ? "a full volume" : "linkat failing with ENOSPC");
    hvtest::TTempTree tree(really ? full.MountPoint() : hvtest::TBtrfsVolume::Shared().MountPoint());
    for (int slot = 1; slot <= 4; ++slot)
      for (int i = 0; i < 10; ++i)
        tree.Write("Slot " + std::to_string(slot) + "/save" + std::to_string(i),
                   std::string(5000 + i, static_cast<char>('a' + i)));
    if (really) FillVolume(full.MountPoint());
    const auto contents = tree.Contents();
    const std::vector<std::string> prefix =
        really ? std::vector<std::string>{}
               : UnderStrace({"-o", "/dev/null", "-e", "trace=linkat", "-e", "inject=linkat:error=ENOSPC"});
    const TRun run = RunHvsave({"--yes", "--verbose", tree.Root()}, "", TOutput::Captured, 0, prefix);
    EXPECT_EQ(run.Status, hv::kExitDriveFull) << run.Err;
    EXPECT_EQ(tree.Contents(), contents);
    for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
    std::vector<std::string> errLines;
    for (size_t start = 0, end; (end = run.Err.find('\n', start)) != std::string::npos; start = end + 1)
      errLines.push_back(run.Err.substr(start, end - start));
    ASSERT_EQ(errLines.size(), 4u) << run.Err;
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(errLines[i].starts_with("left: no space left on the drive: ")) << errLines[i];
    EXPECT_EQ(errLines[3], "hvsave: the drive is full: the run stopped early, the copies after that point were not replaced");
    const std::string note = "\nThe drive is full: the run stopped early.\n";
    EXPECT_TRUE(run.Out.ends_with("\nUnique Files: 40" + note)) << run.Out;
    EXPECT_NE(run.Out.find("Duplicate Files Replaced: 0\n"), std::string::npos) << run.Out;
  }
}

// Without the right to read btrfs' extent items, the places the file system marks shared
// (FIEMAP) tell a reflinked copy: its data is counted once, and linking it saves nothing.
TEST(Cli, AnOrdinaryUsersReportCountsAReflinkedCopysDataOnce) {
  HV_REQUIRE_ROOT();
  HV_REQUIRE_BTRFS();
  OpenVolume();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  const uid_t player = PlayerUid();
  tree.Write("a", std::string(3 << 20, 'r') + "end");
  ASSERT_EQ(hvtest::RunProgram({"cp", "--reflink=always", tree.Path("a"), tree.Path("b")}), 0);
  for (const char* rel : {"", "a", "b"}) ASSERT_EQ(::lchown(tree.Path(rel).c_str(), player, player), 0) << rel;
  ::sync();
  const TRun run = RunHvsave({"--yes", tree.Root()}, "", TOutput::Captured, player);
  ASSERT_EQ(run.Status, hv::kExitDone) << run.Err;
  EXPECT_TRUE(run.Out.starts_with("Original Size On Disk: 3.00 MB.\nFinal Size On Disk: 3.00 MB.\n"
                                  "Saved Size On Disk: 0.00 MB.\n")) << run.Out;
  struct stat st {};
  EXPECT_EQ(::lstat(tree.Path("a").c_str(), &st) == 0 ? st.st_nlink : 0, 2u);
}

TEST(Cli, ADryRunPrintsTheRunsReportAndWhatItWouldLinkAndChangesNothing) {
  HV_REQUIRE_BTRFS();
  const char* argv[] = {"hvsave", "--dry-run", "saves"};
  EXPECT_TRUE(hv::ParseCliArgs(3, argv).DryRun);
  EXPECT_NE(hv::UsageText().find("--dry-run"), std::string::npos);
  EXPECT_EQ(hv::WouldLinkLine("a/new\nline", "b\\c"), "would link: a/new\\x0aline -> b\\\\c\n");

  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  const std::string save(700 * 1024, 's'), other(300 * 1024, 'o');
  for (const char* rel : {"Slot 1/save", "Slot 2/save", "Slot\n3/save", "Slot 4/Current/save"}) tree.Write(rel, save);
  tree.Write("Slot 1/other", other);
  tree.Write("Slot 2/other", other, 0444);  // met after "Slot 1/other": btrfs lists by creation
  ::sync();
  const auto listing = tree.Listing();
  std::map<std::string, ino_t> before;
  for (const auto& [rel, bytes] : tree.Contents()) before[rel] = Inode(tree, rel);

  // Both runs traced: the dry run makes no changing call, the real run does. Not asked,
  // the dry run has nothing to confirm: standard input is empty.
  const bool traced = hvtest::RunProgram({"strace", "-V"}) == 0;
  const std::string dryTrace = tree.Root() + ".dry-trace", realTrace = tree.Root() + ".real-trace";
  const TRun dry = RunHvsave({"--dry-run", "--verbose", "--compress", tree.Root()}, "", TOutput::Captured, 0,
                             traced ? TracePrefix(dryTrace) : std::vector<std::string>());
  EXPECT_EQ(dry.Status, hv::kExitDone);
  EXPECT_EQ(tree.Listing(), listing);
  const TRun real = RunHvsave({"--yes", tree.Root()}, "", TOutput::Captured, 0,
                              traced ? TracePrefix(realTrace) : std::vector<std::string>());
  EXPECT_EQ(real.Status, hv::kExitDone);
  EXPECT_EQ(dry.Out, real.Out);
  if (traced) {
    EXPECT_EQ(ChangingCalls(ReadFile(dryTrace), tree.Root()), std::vector<std::string>());
    EXPECT_FALSE(ChangingCalls(ReadFile(realTrace), tree.Root()).empty()) << ReadFile(realTrace);
    for (const std::string& trace : {dryTrace, realTrace}) ::unlink(trace.c_str());
  }
  EXPECT_NE(real.Out.find("Saved Size On Disk: 1.37 MB."), std::string::npos) << real.Out;

  // Standard error: the note, then one line per copy linked (to the name that kept its
  // file) and per name left alone, in walk order.
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = dry.Err.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(dry.Err.substr(start, end - start + 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], std::string(hv::kDryRunCompressionNote) + "\n");
  std::vector<std::string> expected;
  for (const auto& [rel, ino] : before) {
    if (Inode(tree, rel) == ino) continue;
    for (const auto& [firstRel, firstIno] : before)
      if (firstIno == Inode(tree, rel)) expected.push_back(hv::WouldLinkLine(tree.Path(rel), tree.Path(firstRel)));
  }
  expected.push_back(hv::LeftLine(tree.Path("Slot 2/other"), hv::TLeftReason::ReadOnly));
  std::vector<std::string> told(lines.begin() + 1, lines.end());
  std::sort(told.begin(), told.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(told, expected);
  EXPECT_EQ(expected.size(), 3u);
}

}  // namespace
