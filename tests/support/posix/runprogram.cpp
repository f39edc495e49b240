/*
 * Runs a program found through PATH and collects its standard output and error in one temporary
 * file, read back after the program has ended. Unlike a pipe, a file does not fill up and block a
 * program whose output is not being read yet.
 */
#include "tests/support/runprogram.h"

#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hvtest {

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::string captured = "/tmp/hvtest-run-XXXXXX";
  int outFd = ::mkstemp(captured.data());
  if (outFd < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the call. argv must hold at least the
  // program's name, or args[0] would be null.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  // A program ended by a signal has no exit status and gives -1 too.
  if (rc == 0 && ::waitpid(pid, &status, 0) == pid)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  else
    status = -1;
  if (output) {
    output->clear();
    char buf[4096];
    ::lseek(outFd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(outFd, buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  }
  ::close(outFd);
  ::unlink(captured.c_str());
  return status;
}

}  // namespace hvtest
