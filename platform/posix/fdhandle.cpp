/*
 * Closes a handle's old descriptor as it takes the next, and lifts the soft open-file limit to the
 * hard one.
 */
#include "platform/posix/fdhandle.h"

#include <sys/resource.h>
#include <unistd.h>

namespace hv {

bool TFdHandle::Reset(int fd) {
  bool ok = true;
  if (FFd >= 0) ok = ::close(FFd) == 0;
  // Taken even when close failed.
  FFd = fd;
  return ok;
}

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace hv
