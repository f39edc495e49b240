#include "platform/posix/hostname.h"

#include <unistd.h>

namespace hv {

std::string HostName() {
  // One byte more than the name may have, so the name always ends in a zero.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace hv
