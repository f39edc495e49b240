#pragma once
// Stops a run of hvsave under strace right after chosen reads and links, to act on the
// tree while it stands still.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hvtest {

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

}  // namespace hvtest
