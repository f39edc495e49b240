#pragma once
// Whole runs of the hvsave binary on Linux, as root or as an ordinary user, with standard
// output captured, closed or on a full device, and perhaps under strace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/btrfsvolume.h"

namespace hvtest {

// What standard output of a run is connected to.
enum class TOutput { Captured, Full, Closed };

struct TRun {
  int Status = -1;  // exit status, -1 when the program did not exit by itself
  std::string Out;
  std::string Err;
};

inline std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Runs hvsave with args, input on standard input, standard output as asked, and, when uid
// is not 0, as that user (setpriv, with no supplementary groups).
inline TRun RunHvsave(const std::vector<std::string>& args, const std::string& input = "",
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
inline uid_t PlayerUid() {
  uid_t uid = 64000;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

#define HV_REQUIRE_ROOT()                                                                         \
  do {                                                                                            \
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";                  \
  } while (0)

// Lets every user reach a volume's mount point (its work folder is made 0700).
inline std::string OpenVolume(const hvtest::TBtrfsVolume& volume = hvtest::TBtrfsVolume::Shared()) {
  const std::string mount = volume.MountPoint();
  ::chmod(mount.substr(0, mount.rfind('/')).c_str(), 0711);
  ::chmod(mount.c_str(), 0755);
  return mount;
}

inline const std::string kSixLines =
    "Original Size On Disk: 0.00 MB.\n"
    "Final Size On Disk: 0.00 MB.\n"
    "Saved Size On Disk: 0.00 MB.\n"
    "Total Files Processed: 2\n"
    "Duplicate Files Replaced: 1\n"
    "Unique Files: 1\n";

// strace with options, to go before a traced command. (In a build with AddressSanitizer,
// its leak check cannot work under ptrace.)
inline std::vector<std::string> UnderStrace(const std::vector<std::string>& options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> prefix = {"env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                     "strace", "-f", "-qq"};
  prefix.insert(prefix.end(), options.begin(), options.end());
  return prefix;
}

}  // namespace hvtest
