/*
 * Tells from Linux's /proc whether all the given threads of this process are asleep; a thread
 * whose entry cannot be read counts as not waiting.
 */
#include "tests/support/waitingsenders.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace hvtest {

long CurrentThreadNumber() { return static_cast<long>(::gettid()); }

bool SendersWaiting(const std::vector<long>& threads) {
  for (const long thread : threads) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread's name stands in parentheses and may hold ")" itself, so the state letter is
    // sought after the last one: in "7 (a) b) S 1" it is the "S".
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'S') return false;
  }
  return true;
}

}  // namespace hvtest
