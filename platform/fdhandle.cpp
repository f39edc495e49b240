/*
 * Swaps the owned descriptor, reporting whether closing the old one succeeded.
 */
#include "platform/fdhandle.h"

#include <unistd.h>

namespace hv {

bool TFdHandle::Reset(int fd) {
  bool ok = true;
  if (FFd >= 0) ok = ::close(FFd) == 0;
  FFd = fd;
  return ok;
}

}  // namespace hv
