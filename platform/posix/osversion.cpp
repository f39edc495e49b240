/*
 * Tells whether uname names the system "Linux"; a failed call counts as no.
 */
#include "engine/osversion.h"

#include <sys/utsname.h>

#include <cstring>

namespace hv {

bool IsWinNT() {
  struct utsname name;
  return ::uname(&name) == 0 && std::strcmp(name.sysname, "Linux") == 0;
}

}  // namespace hv
