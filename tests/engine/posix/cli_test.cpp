// The command-line driver: its arguments, its escaping of paths, and whole runs of the
// hvsave binary (as root, and as an ordinary user where the folder's permissions matter).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "tests/support/btrfsvolume.h"
#include "tests/support/temptree.h"

namespace {

// What standard output of a run is connected to.
enum class TOutput { Captured, Full, Closed };

// Out and Err hold the whole contents of the files behind descriptors 1 and 2. With TOutput::Full
// or TOutput::Closed nothing is connected to the output file, so Out is empty whatever the program
// tried to print.
struct TRun {
  int Status = -1;  // exit status, -1 when the program did not exit by itself
  std::string Out;
  std::string Err;
};

// The child writes through a duplicate of this descriptor, and duplicates share one file offset.
// After the run it stands at the end of the output, so without going back to 0 the first read
// would give nothing.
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
  // mkstemp fills in the X's in place, so these must be writable arrays, and they keep the names
  // for the unlink at the end. Files, unlike pipes, take any amount of output while nobody reads,
  // so waiting for the child before reading cannot block it.
  char inName[] = "/tmp/hvtest-in-XXXXXX", outName[] = "/tmp/hvtest-out-XXXXXX", errName[] = "/tmp/hvtest-err-XXXXXX";
  const int inFd = ::mkstemp(inName), outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
  // Writing moves the offset that the child's standard input will share. It has to be set back to
  // 0 before the spawn, or the program would see the end of input at once.
  EXPECT_EQ(::write(inFd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::lseek(inFd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  // One of these three lines applies in each run. /dev/full can be opened but refuses every write
  // with ENOSPC, while a closed descriptor fails with EBADF, so the two kinds of lost output give
  // different messages.
  if (output == TOutput::Captured) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (output == TOutput::Full) posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  if (output == TOutput::Closed) posix_spawn_file_actions_addclose(&actions, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // For a uid other than 0 the assignment below replaces this prefix, so a prefix takes effect
  // only in runs with uid 0.
  std::vector<std::string> argv = prefix;
  if (uid != 0) {
    const std::string id = std::to_string(uid);
    argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  argv.push_back(HVSAVE_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers lead into the strings of argv, so argv must not change from here until the spawn.
  // The null pointer ends the list.
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  int status;
  // The order of the tests matters: pid is set only by a successful spawn, and status only by a
  // successful wait. A failed spawn or a death by signal leaves Status at -1, which equals no
  // expected exit status. The search along PATH is needed for setpriv and env.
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
  // Goes up from 64000 to the first id without an account: if 64000 and 64001 were taken, the
  // result would be 64002.
  uid_t uid = 64000;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

// GTEST_SKIP returns from the function it stands in, so this works only directly in a test's body.
// In a helper it would end the helper and the test would go on.
#define HV_REQUIRE_ROOT()                                                                         \
  do {                                                                                            \
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";                  \
  } while (0)

// Lets every user reach the shared volume's mount point (its work folder is made 0700).
std::string OpenVolume() {
  // The text before the last slash is the work folder. Mode 0711 lets others pass through it
  // without listing it, and 0755 on the mount point lets them list that too, but not write there.
  const std::string mount = hvtest::TBtrfsVolume::Shared().MountPoint();
  ::chmod(mount.substr(0, mount.rfind('/')).c_str(), 0711);
  ::chmod(mount.c_str(), 0755);
  return mount;
}

// The whole report for two equal files so small that their sizes round to 0.00 MB. The tests that
// compare with it use two empty files, which count as duplicates of each other.
const std::string kSixLines =
    "Original Size On Disk: 0.00 MB.\n"
    "Final Size On Disk: 0.00 MB.\n"
    "Saved Size On Disk: 0.00 MB.\n"
    "Total Files Processed: 2\n"
    "Duplicate Files Replaced: 1\n"
    "Unique Files: 1\n";

TEST(EscapedPath, KeepsTextAndEscapesWhatCouldForgeALine) {
  // A backslash is doubled, so an escape can be told from the same characters in a name. Valid
  // UTF-8 stays, and each byte of an invalid sequence is escaped by itself. U+0085 is valid UTF-8
  // but a control character, so both its bytes are escaped, while U+00A0, just past that range,
  // stays. The NUL case gives its length because a plain literal would end at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/saves/Slot 1/a.sav", "/saves/Slot 1/a.sav"},
      {"a\\b", "a\\\\b"},
      {"a\nleft: read-only: /etc/passwd", "a\\x0aleft: read-only: /etc/passwd"},
      {"a\rb\tc\x1b[2J", "a\\x0db\\x09c\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {"Sauvegarde \xc3\xa9t\xc3\xa9", "Sauvegarde \xc3\xa9t\xc3\xa9"},   // é
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},           // two CJK characters
      {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae"},                           // U+1F3AE
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"lone \x80", "lone \\x80"},
      {"cut \xc3", "cut \\xc3"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"overlong \xe0\x80\xaf", "overlong \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"too high \xf4\x90\x80\x80", "too high \\xf4\\x90\\x80\\x80"},
      {"next line \xc2\x85", "next line \\xc2\\x85"},  // C1 control U+0085
      {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& [path, expected] : cases) {
    // Traces the escaped form, as the raw path may hold control bytes that would disturb the
    // test's own output.
    SCOPED_TRACE(expected);
    EXPECT_EQ(hv::EscapedPath(path), expected);
  }
}

// Tries all 65536 pairs. Single bytes are not enough, because a control character from U+0080 to
// U+009F takes two bytes in UTF-8.
TEST(EscapedPath, NoByteOrPairOfBytesGivesAControlCharacter) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string out = hv::EscapedPath(std::string{static_cast<char>(a), static_cast<char>(b)});
      for (const char c : out) {
        // char may be signed: 0xc3 would then be negative and fail the comparison with 0x20,
        // though it is a proper part of a UTF-8 character.
        const auto u = static_cast<unsigned char>(c);
        ASSERT_TRUE(u >= 0x20 && u != 0x7f) << a << " " << b;
      }
      // Bytes from 0x80 up pass the loop above, so U+0085 written as two raw bytes needs a check
      // of its own.
      ASSERT_EQ(out.find("\xc2\x85"), std::string::npos);
    }
}

TEST(EscapedPath, LeftLineNamesTheReasonAndThePath) {
  EXPECT_EQ(hv::LeftLine("/s/a\nb", hv::TLeftReason::ReadOnly), "left: read-only: /s/a\\x0ab\n");
  EXPECT_EQ(hv::LeftLine("/s/x", hv::TLeftReason::MovedOut), "left: moved out of the tree: /s/x\n");
}

TEST(Cli, VersionAndHelp) {
  const TRun version = RunHvsave({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, hv::VersionText());
  EXPECT_EQ(version.Out, std::string("hvsave ") + HV_VERSION + "\n");
  EXPECT_EQ(std::string(HV_VERSION).find_first_not_of("0123456789."), std::string::npos) << HV_VERSION;
  // With only digits and dots allowed in HV_VERSION, two dots in the output mean three numbers, as
  // in 1.2.3. A dot added elsewhere in the version line would break this count.
  EXPECT_EQ(std::count(version.Out.begin(), version.Out.end(), '.'), 2) << version.Out;

  const TRun help = RunHvsave({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out, hv::kUsage);
  for (const char* option : {"--compress", "--yes", "--verbose", "--help", "--version", "left: REASON: PATH", "\\xHH"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  // Each exit status from 0 to 6 needs a usage line of its own, starting with two spaces, the
  // number and two more spaces. A new status calls for a higher bound here.
  for (int status = 0; status <= 6; ++status)
    EXPECT_NE(help.Out.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;

  const TRun unknown = RunHvsave({"--fast", "saves"});
  EXPECT_EQ(unknown.Status, hv::kExitUsage);
  EXPECT_EQ(unknown.Out, "");
  EXPECT_EQ(unknown.Err, std::string("hvsave: unknown option '--fast'\n") + hv::kUsage);
}

TEST(Cli, AFolderThatCannotBeReachedHasItsOwnMessage) {
  hvtest::TTempTree tree;
  tree.Write("save.dat", "x");
  struct TCase {
    std::string Folder, Err;
  };
  // In order: a name that does not exist, a path that goes through a file, a file given as the
  // folder, and a missing name with a newline, which the message must show escaped so that it
  // stays on one line.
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
  // The newline after the prompt comes from the program: piped input has no typed Enter that would
  // end the line on the screen, and later messages would otherwise run on behind the question.
  const std::string prompt = std::string(hv::kWarningText) + " [y/N] \n";
  // The empty string is the end of input without an answer and counts as no. The last case shows
  // that a yes needs no newline after it.
  for (const std::string answer : {"n\n", "", "y\n", "yes"}) {
    SCOPED_TRACE(answer);
    hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
    tree.Write("a", "");
    tree.Write("b", "");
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

  // Both options print to standard output and touch no folder, yet a lost text gives the same
  // status as a lost report.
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
    // Root makes the tree, so the last digit of the mode decides for the player. In 0711 it is 1:
    // passing through without listing, which counts as unreadable. In 0755 and 0555 it is 5:
    // listing works but writing does not, so the other message is due.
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
      // Taken after the chmod, so that the change of mode made by the test itself does not count
      // as a difference.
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
  // Each user in turn owns the folder and both files, so the runs differ in the right to read
  // compressed sizes and not in the right to change the tree. The missing right adds a note;
  // status and report stay the same.
  for (const uid_t uid : {uid_t{0}, player}) {
    SCOPED_TRACE(uid);
    hvtest::TTempTree tree(mount);
    tree.Write("a", "");
    tree.Write("b", "");
    // The empty name stands for the tree's root folder.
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
  // Takes standard error apart line by line. A raw newline from "sub\ndir" would cut its line in
  // two, and the second half would not start with "left: ".
  while (start < with.Err.size()) {
    const size_t end = with.Err.find('\n', start);
    ASSERT_NE(end, std::string::npos) << with.Err;
    const std::string line = with.Err.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("left: ")) << line;
    EXPECT_NE(line.find(": " + verbose.Root() + "/"), std::string::npos) << line;
    start = end + 1;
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
    // The contents are compared, not the listing: the first copy may already be linked when the
    // run stops, which changes its file but neither its name nor its bytes.
    const auto contents = tree.Contents();
    // The signal comes as the first copy's names are exchanged (delivered when the call
    // returns, while the copy's old file is under its temporary name), and the next link
    // waits long enough for the driver to see the request.
    // (In a build with AddressSanitizer, its leak check cannot work under ptrace.)
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
    // The trace goes to /dev/null because strace would otherwise write it to standard error, which
    // is compared exactly below. The delay is in microseconds, so the second linkat waits 1.5
    // seconds.
    const TRun run = RunHvsave({"--yes", tree.Root()}, "", TOutput::Captured, 0,
                               {"env", asanOptions, "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2,linkat", "-e",
                                "inject=renameat2:signal=" + signal + ":when=1", "-e",
                                "inject=linkat:delay_enter=1500000:when=2"});
    // The program must exit by itself with 128 plus the signal's number: 130 for SIGINT (2) and
    // 143 for SIGTERM (15). Dying of the signal would leave Status at -1.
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
    // The slash keeps out neighbours whose names merely begin with root's, such as the trace files
    // that the dry-run test puts beside the tree.
    if (line.find(root + "/") == std::string::npos) continue;
    // An open counts as reading only when none of the three flags appears. This and the ioctl test
    // below rely on strace printing flags and requests by name.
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
  // Keeps the options already set and adds one: "a=1" becomes "ASAN_OPTIONS=a=1:detect_leaks=0".
  const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
  // The -y option prints each descriptor with its path. ChangingCalls needs that, as it finds
  // calls on the tree by looking for the root's path in the text.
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

// A name that was linked to another file shows that file's inode number afterwards, which is how
// the dry-run test sees what a real run did. 0 stands for a name that cannot be looked up.
ino_t Inode(const hvtest::TTempTree& tree, const std::string& rel) {
  struct stat st;
  return ::lstat(tree.Path(rel).c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Cli, ADryRunPrintsTheRunsReportAndWhatItWouldLinkAndChangesNothing) {
  HV_REQUIRE_BTRFS();
  const char* argv[] = {"hvsave", "--dry-run", "saves"};
  EXPECT_TRUE(hv::ParseCliArgs(3, argv).DryRun);
  EXPECT_NE(std::string(hv::kUsage).find("--dry-run"), std::string::npos);
  EXPECT_EQ(hv::WouldLinkLine("a/new\nline", "b\\c"), "would link: a/new\\x0aline -> b\\\\c\n");

  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  const std::string save(700 * 1024, 's'), other(300 * 1024, 'o');
  for (const char* rel : {"Slot 1/save", "Slot 2/save", "Slot\n3/save", "Slot 4/Current/save"}) tree.Write(rel, save);
  tree.Write("Slot 1/other", other);
  tree.Write("Slot 2/other", other, 0444);  // met after "Slot 1/other": btrfs lists by creation
  ::sync();
  const auto listing = tree.Listing();
  // The inode of each name before the real run. The files are written one by one, so each has a
  // number of its own, and a number found later under a second name tells which file was kept.
  std::map<std::string, ino_t> before;
  for (const auto& [rel, bytes] : tree.Contents()) before[rel] = Inode(tree, rel);

  // Both runs traced: the dry run makes no changing call, the real run does. Not asked,
  // the dry run has nothing to confirm: standard input is empty.
  const bool traced = hvtest::RunProgram({"strace", "-V"}) == 0;
  const std::string dryTrace = tree.Root() + ".dry-trace", realTrace = tree.Root() + ".real-trace";
  // The dry run must come first, as the real run changes the tree that both have to see. It is
  // given --compress and the real run is not, yet the reports must be equal: the dry run's sizes
  // leave compression out, and the note checked below says so.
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
    // The control for the check above: it proves that the filter does catch changes, so that an
    // empty list for the dry run means something.
    EXPECT_FALSE(ChangingCalls(ReadFile(realTrace), tree.Root()).empty()) << ReadFile(realTrace);
    for (const std::string& trace : {dryTrace, realTrace}) ::unlink(trace.c_str());
  }
  // Two of the four equal saves are linked: 2 * 700 KiB = 1400 KiB, and 1400 / 1024 = 1.367, shown
  // as 1.37. The read-only copy of the other file saves nothing.
  EXPECT_NE(real.Out.find("Saved Size On Disk: 1.37 MB."), std::string::npos) << real.Out;

  // Standard error: the note, then one line per copy linked (to the name that kept its
  // file) and per name left alone, in walk order.
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = dry.Err.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(dry.Err.substr(start, end - start + 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], std::string(hv::kDryRunCompressionNote) + "\n");
  std::vector<std::string> expected;
  // Works out the expected lines from what the real run did: a name whose inode changed was
  // linked, and the name that had this inode before is the one that kept its file.
  for (const auto& [rel, ino] : before) {
    if (Inode(tree, rel) == ino) continue;
    for (const auto& [firstRel, firstIno] : before)
      if (firstIno == Inode(tree, rel)) expected.push_back(hv::WouldLinkLine(tree.Path(rel), tree.Path(firstRel)));
  }
  expected.push_back(hv::LeftLine(tree.Path("Slot 2/other"), hv::TLeftReason::ReadOnly));
  // Leaves out the note and sorts both lists, since the program tells the names in walk order and
  // the map gives them in order of name.
  std::vector<std::string> told(lines.begin() + 1, lines.end());
  std::sort(told.begin(), told.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(told, expected);
  // Two links and one read-only name. The fixed count guards against an expected list that is
  // wrong because the real run linked too little or too much.
  EXPECT_EQ(expected.size(), 3u);
}

}  // namespace
