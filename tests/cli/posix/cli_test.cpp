// The command-line driver: its escaping of a backslash, and whole runs of the
// hvsave binary (as root, and as an ordinary user where the folder's permissions matter).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cliargs.h"
#include "cli/escapedpath.h"
#include "engine/programtexts.h"
#include "platform/compressedsize.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/temptree.h"

namespace {

// What standard output of a run is connected to.
enum class TOutput { Captured, Full, Closed };

struct TRun {
  int Status = -1;  // exit status, -1 when the program did not exit by itself
  std::string Out;
  std::string Err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Runs hvsave with args, input on standard input, standard output as asked, and, when uid
// is not 0, as that user (setpriv, with no supplementary groups).
TRun RunHvsave(const std::vector<std::string>& args, const std::string& input = "",
               TOutput output = TOutput::Captured, uid_t uid = 0, std::vector<std::string> prefix = {}) {
  TRun run;
  char inName[] = "/tmp/hvtest-in-XXXXXX", outName[] = "/tmp/hvtest-out-XXXXXX", errName[] = "/tmp/hvtest-err-XXXXXX";
  const int inFd = ::mkstemp(inName), outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
  EXPECT_EQ(::write(inFd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::lseek(inFd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  if (output == TOutput::Captured) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (output == TOutput::Full) posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  if (output == TOutput::Closed) posix_spawn_file_actions_addclose(&actions, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<std::string> argv = prefix;
  if (uid != 0) {
    const std::string id = std::to_string(uid);
    argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  argv.push_back(HVSAVE_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  int status;
  if (::posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ) == 0 &&
      ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.Status = WEXITSTATUS(status);
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadAll(outFd);
  run.Err = ReadAll(errFd);
  for (int fd : {inFd, outFd, errFd}) ::close(fd);
  for (const char* name : {inName, outName, errName}) ::unlink(name);
  return run;
}

// A user id with no account on this machine: an ordinary user with no rights beyond
// what a folder's permission bits give everyone.
uid_t PlayerUid() {
  uid_t uid = 64000;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

#define HV_REQUIRE_ROOT()                                                                         \
  do {                                                                                            \
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";                  \
  } while (0)

// Lets every user reach a volume's mount point (its work folder is made 0700).
std::string OpenVolume(const hvtest::TBtrfsVolume& volume = hvtest::TBtrfsVolume::Shared()) {
  const std::string mount = volume.MountPoint();
  ::chmod(mount.substr(0, mount.rfind('/')).c_str(), 0711);
  ::chmod(mount.c_str(), 0755);
  return mount;
}

const std::string kSixLines =
    "Original Size On Disk: 0.00 MB.\n"
    "Final Size On Disk: 0.00 MB.\n"
    "Saved Size On Disk: 0.00 MB.\n"
    "Total Files Processed: 2\n"
    "Duplicate Files Replaced: 1\n"
    "Unique Files: 1\n";

// A backslash is no path separator here, so it is escaped: "a\\b" could not be told from
// an escape otherwise.
TEST(EscapedPath, EscapesABackslash) { EXPECT_EQ(hv::EscapedPath("a\\b"), "a\\\\b"); }

TEST(Cli, VersionAndHelp) {
  const TRun version = RunHvsave({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, hv::VersionText());
  EXPECT_EQ(version.Out, std::string("hvsave ") + HV_VERSION + "\n");
  EXPECT_EQ(std::string(HV_VERSION).find_first_not_of("0123456789."), std::string::npos) << HV_VERSION;
  EXPECT_EQ(std::count(version.Out.begin(), version.Out.end(), '.'), 2) << version.Out;

  const TRun help = RunHvsave({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out, hv::UsageText());
  for (const char* option : {"--compress", "--yes", "--verbose", "--help", "--version", "left: REASON: PATH", "\\xHH"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  for (int status = 0; status <= 6; ++status)
    EXPECT_NE(help.Out.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;

  const TRun unknown = RunHvsave({"--fast", "saves"});
  EXPECT_EQ(unknown.Status, hv::kExitUsage);
  EXPECT_EQ(unknown.Out, "");
  EXPECT_EQ(unknown.Err, std::string("hvsave: unknown option '--fast'\n") + hv::UsageText());
}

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

TEST(Cli, VerboseLeavesTheReportAsItIsAndWritesOnlyLeftLines) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree plain(hvtest::TBtrfsVolume::Shared().MountPoint());
  hvtest::TTempTree verbose(hvtest::TBtrfsVolume::Shared().MountPoint());
  for (hvtest::TTempTree* tree : {&plain, &verbose}) {
    tree->Write("a", "same");
    tree->Write("b", "same");
    tree->Write("c", "same", 0444);  // a read-only copy stays as it is
    tree->Write("sub\ndir/d", "same", 0444);
  }
  const TRun without = RunHvsave({"--yes", plain.Root()});
  const TRun with = RunHvsave({"--yes", "--verbose", verbose.Root()});
  EXPECT_EQ(with.Status, hv::kExitDone);
  EXPECT_EQ(with.Out, without.Out);
  EXPECT_EQ(plain.Listing(), verbose.Listing());
  // Each line of standard error is one name left alone, whatever bytes its path holds.
  size_t start = 0;
  while (start < with.Err.size()) {
    const size_t end = with.Err.find('\n', start);
    ASSERT_NE(end, std::string::npos) << with.Err;
    const std::string line = with.Err.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("left: ")) << line;
    EXPECT_NE(line.find(": " + verbose.Root() + "/"), std::string::npos) << line;
    start = end + 1;
  }
}

// strace with options, to go before a traced command. (In a build with AddressSanitizer,
// its leak check cannot work under ptrace.)
std::vector<std::string> UnderStrace(const std::vector<std::string>& options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> prefix = {"env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                     "strace", "-f", "-qq"};
  prefix.insert(prefix.end(), options.begin(), options.end());
  return prefix;
}

// Acts on a traced run at chosen moments, with no timing involved: strace stops hvsave
// (SIGSTOP, which holds all its threads) right after each read of one of the chosen files,
// or each link made in one of the chosen folders, and logs the call, with the path of its
// file or folder, and the stop. Following the log, the action
// planned for the file just read is done while the run stands still, and then the run is
// let go on (SIGCONT). Each action is done once; the thread that follows the log only
// reads it, acts and signals.
class TStopsAfterReads {
public:
  using TActions = std::map<std::string, std::function<void()>>;  // by the file's full path

  explicit TStopsAfterReads(const TActions& actions) {
    // strace names a descriptor's file by its path without links.
    for (const auto& [path, action] : actions)
      FActions.push_back({path, std::filesystem::weakly_canonical(path).string(), action});
    char name[] = "/tmp/hvtest-strace-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    FLog = name;
  }
  ~TStopsAfterReads() {
    Finish();
    ::unlink(FLog.c_str());
  }
  TStopsAfterReads(const TStopsAfterReads&) = delete;
  TStopsAfterReads& operator=(const TStopsAfterReads&) = delete;

  // The strace options that make the stops (for UnderStrace).
  std::vector<std::string> Options() const {
    std::vector<std::string> options = {"-o", FLog, "-y", "-e", "trace=read,linkat",
                                        "-e", "inject=read,linkat:signal=STOP"};
    for (const TAction& action : FActions) {
      options.push_back("-P");
      options.push_back(action.Resolved);
    }
    return options;
  }

  // Follows the log from now on; Finish, once the run is over, returns the paths whose
  // action was done.
  void Start() {
    FThread = std::thread([this] { Follow(); });
  }
  std::set<std::string> Finish() {
    FFinished = true;
    if (FThread.joinable()) FThread.join();
    return FDone;
  }

private:
  struct TAction {
    std::string Path, Resolved;
    std::function<void()> Act;
  };

  void Follow() {
    const int log = ::open(FLog.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text, lastRead;
    bool readHandled = true;
    pid_t stopped = 0;  // a thread of the run, while the run is stopped
    auto sent = std::chrono::steady_clock::now();
    for (bool finished = false; !finished;) {
      finished = FFinished;  // what strace wrote before it ended is still read
      char buffer[4096];
      ssize_t n;
      while (log >= 0 && (n = ::read(log, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
        const std::string line = text.substr(0, end);
        if (line.find(" read(") != std::string::npos || line.find(" linkat(") != std::string::npos) {
          lastRead = line;
          readHandled = false;
        } else if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) {
          // Any thread's stop means the reading thread is held: it started the stop.
          if (!readHandled)
            for (const TAction& action : FActions)
              if (lastRead.find("<" + action.Resolved + ">") != std::string::npos && FDone.insert(action.Path).second)
                action.Act();
          readHandled = true;
          stopped = static_cast<pid_t>(std::atoi(line.c_str()));
          ::kill(stopped, SIGCONT);
          sent = std::chrono::steady_clock::now();
        } else if (line.find("--- SIGCONT ") != std::string::npos) {
          stopped = 0;
        }
      }
      // Until strace reports it, SIGCONT is sent again (to a running process it is nothing).
      if (stopped != 0 && !finished && std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(100)) {
        ::kill(stopped, SIGCONT);
        sent = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (log >= 0) ::close(log);
  }

  std::vector<TAction> FActions;
  std::string FLog;
  std::atomic<bool> FFinished{false};
  std::thread FThread;
  std::set<std::string> FDone;
};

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

// Undoes a change a test made to the system (a flag, a mount) when it goes out of scope,
// also when the test fails.
struct TUndo {
  std::function<void()> Undo;
  ~TUndo() {
    if (Undo) Undo();
  }
};

bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

// True when line is the report's line of the size called what: "WHAT Size On Disk: " a
// number of megabytes with two decimals, " MB.".
bool IsSizeLine(const std::string& line, const std::string& what) {
  const std::string head = what + " Size On Disk: ", tail = " MB.";
  if (!line.starts_with(head) || !line.ends_with(tail) || line.size() < head.size() + tail.size()) return false;
  std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (number.starts_with("-")) number.erase(0, 1);
  const size_t point = number.find('.');
  constexpr const char* kDigits = "0123456789";
  return point != std::string::npos && point > 0 && number.size() == point + 3 &&
         number.find_first_not_of(kDigits) == point &&
         number.find_first_not_of(kDigits, point + 1) == std::string::npos;
}

nlink_t LinksOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// One name for each reason a run leaves a name alone, each made by the real system: the
// player who owns the folder runs hvsave on it, so that a folder or file of root's is
// unreadable; the three that only a change during the run can make (a copy written after
// it was compared, a folder moved out of the tree, and a link the kernel refuses across a
// mount that appeared over a folder after the walk entered it) land while the run stands
// still after reading the copy concerned. A tmpfs mounted inside is left alone whole. Standard error has exactly one line per name; the
// report keeps its six lines.
TEST(Cli, VerboseNamesEveryNameLeftAloneWithItsReason) {
  HV_REQUIRE_ROOT();
  if (hvtest::RunProgram({"strace", "-V"}) != 0) GTEST_SKIP() << "strace is missing";
  // Without extended refs, a folder holds only as many names of one file as one item takes.
  hvtest::TBtrfsVolume volume({"-O", "^extref"}, "", "256M");
  if (!volume.Available()) GTEST_SKIP() << volume.SkipReason();
  OpenVolume(volume);
  hvtest::TTempTree tree(volume.MountPoint()), outside(volume.MountPoint());
  const uid_t player = PlayerUid();

  int size = 1000;
  // A first file and its copy in folder, written in walk order, each pair of its own size;
  // returns the copy's relative path.
  auto pair = [&](const std::string& folder) {
    const auto order = hvtest::WalkOrder(tree, folder, {folder + "-1", folder + "-2"});
    size += 10;
    const std::string bytes(static_cast<size_t>(size), static_cast<char>('a' + size % 26));
    tree.Write(folder + "/" + order[0], bytes);
    tree.Write(folder + "/" + order[1], bytes);
    return folder + "/" + order[1];
  };
  const std::string plain = pair("plain"), unreadable = pair("unreadable"), readOnly = pair("readonly"),
                    immutable = pair("immutable"), otherMount = pair("mount"), owner = pair("owner"),
                    changed = pair("changed"), moved = pair("moved");
  tree.Write("locked/x", "unseen");
  tree.Write("listonly/x", "listed, never looked at");
  tree.Write(".hvsave-00000000000000aa-1-00000000000000bb.tmp", "held nowhere else");
  tree.MakeFolder("tmpfs");
  hvtest::TTmpfsMount tmpfs(tree.Path("tmpfs"));
  ASSERT_TRUE(tmpfs.Mounted());
  tree.Write("tmpfs/copy", tree.Read(readOnly));

  // The first file of "limit" has as many names in its folder as btrfs takes, made as
  // long as the shortest temporary name (".hvsave-" 16 hex "-" N "-" 16 hex ".tmp", 47
  // bytes) until one more is refused: the copy's temporary name is refused too. btrfs
  // lists a folder in the order its names were made, so the walk meets them all before
  // the copy, as further names of the first file.
  const auto limitOrder = hvtest::WalkOrder(tree, "limit", {"limit-1", "limit-2"});
  const std::string limitFirst = "limit/" + limitOrder[0], limit = "limit/" + limitOrder[1];
  tree.Write(limitFirst, std::string(900, 'l'));
  int extraNames = 0;
  int linkError = 0;
  for (; extraNames < 5000; ++extraNames) {
    std::string name = "name-" + std::to_string(extraNames);
    name.resize(47, '-');
    if (::link(tree.Path(limitFirst).c_str(), tree.Path("limit/" + name).c_str()) != 0) {
      linkError = errno;
      break;
    }
  }
  ASSERT_EQ(linkError, EMLINK) << extraNames;
  tree.Write(limit, std::string(900, 'l'));

  // All the player's, but for what the player must not read; then the flag, which would
  // refuse a change of owner.
  std::error_code error;
  ASSERT_EQ(::chown(tree.Root().c_str(), player, player), 0);
  for (auto it = std::filesystem::recursive_directory_iterator(tree.Root(), error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    ASSERT_EQ(::lchown(it->path().c_str(), player, player), 0) << it->path();
  ASSERT_EQ(::chown(tree.Path("locked").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.Path("locked").c_str(), 0700), 0);
  // Its names can be listed, but not looked at: only the one name is told, not the folder
  // itself or its parent.
  ASSERT_EQ(::chown(tree.Path("listonly").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.Path("listonly").c_str(), 0744), 0);
  ASSERT_EQ(::chown(tree.Path(unreadable).c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.Path(unreadable).c_str(), 0600), 0);
  ASSERT_EQ(::chmod(tree.Path(readOnly).c_str(), 0444), 0);
  ASSERT_EQ(::chmod(tree.Path(owner).c_str(), 0600), 0);
  ASSERT_TRUE(SetImmutable(tree.Path(immutable), true));
  const TUndo mutableAgain{[&] { SetImmutable(tree.Path(immutable), false); }};

  const std::string written(static_cast<size_t>(tree.Read(changed).size()), '!');
  bool bound = false;
  const TUndo unbind{[&] {
    if (bound) ::umount2(tree.Path("mount").c_str(), MNT_DETACH);
  }};
  TStopsAfterReads stops({
      // As the first file is linked beside the copy, once its bytes were compared.
      {tree.Path("changed"),
       [&] {
         // A new save of the same size renamed over the copy's name (one written in place
         // is compared again as it is now, and is then no copy).
         const std::string fresh = tree.Path(changed) + ".new";
         const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         if (fd >= 0 && ::write(fd, written.data(), written.size()) == static_cast<ssize_t>(written.size()))
           ::rename(fresh.c_str(), tree.Path(changed).c_str());
         if (fd >= 0) ::close(fd);
       }},
      {tree.Path(moved), [&] { ::rename(tree.Path("moved").c_str(), outside.Path("moved").c_str()); }},
      // The first file's folder, opened again from the root, is then reached through the
      // new mount; the copy's, open since the walk entered it, is not.
      {tree.Path(otherMount),
       [&] {
         bound = ::mount(tree.Path("mount").c_str(), tree.Path("mount").c_str(), nullptr, MS_BIND, nullptr) == 0;
       }},
  });
  std::vector<std::string> prefix = UnderStrace(stops.Options());
  const std::string id = std::to_string(player);
  prefix.insert(prefix.end(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  stops.Start();
  const TRun run = RunHvsave({"--yes", "--verbose", tree.Root()}, "", TOutput::Captured, 0, prefix);
  EXPECT_EQ(stops.Finish(), (std::set<std::string>{tree.Path("changed"), tree.Path(moved), tree.Path(otherMount)}));
  EXPECT_EQ(run.Status, hv::kExitDone) << run.Err;

  const std::vector<std::pair<std::string, std::string>> reasons = {
      {"unreadable", "locked/"},
      {"unreadable", "listonly/x"},
      {"unreadable", unreadable},
      {"read-only", readOnly},
      {"immutable", immutable},
      {"other device or mount", otherMount},
      {"other device or mount", "tmpfs/"},
      {"link limit", limit},
      {"changed during the run", changed},
      {"owner or permissions differ", owner},
      {"moved out of the tree", "moved/"},
      {"leftover of an earlier run", ".hvsave-00000000000000aa-1-00000000000000bb.tmp"},
  };
  std::vector<std::string> expected, lines;
  for (const auto& [reason, rel] : reasons) expected.push_back("left: " + reason + ": " + tree.Path(rel));
  for (size_t start = 0, end; (end = run.Err.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(run.Err.substr(start, end - start));
  EXPECT_TRUE(run.Err.empty() || run.Err.back() == '\n') << run.Err;
  std::sort(expected.begin(), expected.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);

  // Every file met at the end: two of each folder's pair but the one moved out and the one
  // in "mount" (by then a mount of its own, as the tmpfs is: neither is walked), and the
  // first file's further names in "limit". The further names count as linked already, as
  // does the plain copy.
  const int total = 2 * 7 + extraNames;
  const int replaced = extraNames + 1;
  std::vector<std::string> report;
  for (size_t start = 0, end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
    report.push_back(run.Out.substr(start, end - start));
  ASSERT_EQ(report.size(), 6u) << run.Out;
  EXPECT_TRUE(IsSizeLine(report[0], "Original")) << report[0];
  EXPECT_TRUE(IsSizeLine(report[1], "Final")) << report[1];
  EXPECT_TRUE(IsSizeLine(report[2], "Saved")) << report[2];
  EXPECT_EQ(report[3], "Total Files Processed: " + std::to_string(total));
  EXPECT_EQ(report[4], "Duplicate Files Replaced: " + std::to_string(replaced));
  EXPECT_EQ(report[5], "Unique Files: " + std::to_string(total - replaced));
  EXPECT_EQ(run.Out.back(), '\n');

  // Each name left alone is as it was; the plain copy is linked.
  EXPECT_EQ(LinksOf(tree.Path(plain)), 2u);
  for (const std::string& rel : {unreadable, readOnly, immutable, otherMount, owner, limit, changed})
    EXPECT_EQ(LinksOf(tree.Path(rel)), 1u) << rel;
  EXPECT_EQ(LinksOf(tree.Path(limitFirst)), static_cast<nlink_t>(extraNames + 1));
  EXPECT_EQ(tree.Read(changed), written);
  EXPECT_EQ(LinksOf(outside.Path(moved)), 1u);
  EXPECT_EQ(LinksOf(tree.Path(".hvsave-00000000000000aa-1-00000000000000bb.tmp")), 1u);
}

}  // namespace
