/*
 * Reads the calling thread's queue status, whose high word shows sent messages waiting right now.
 */
#include "tests/support/waitingsenders.h"

#include <windows.h>

namespace hvtest {

long CurrentThreadNumber() { return static_cast<long>(::GetCurrentThreadId()); }

bool SendersWaiting(const std::vector<long>&) {
  return (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
}

}  // namespace hvtest
