/*
 * Compares the kernel name given by uname with "Linux"; another name or a failed call gives Other.
 */
#include "platform/systemfamily.h"

#include <sys/utsname.h>

#include <cstring>

namespace hv {

TSystemFamily RunningSystemFamily() {
  struct utsname name;
  if (::uname(&name) != 0) return TSystemFamily::Other;
  return std::strcmp(name.sysname, "Linux") == 0 ? TSystemFamily::Linux : TSystemFamily::Other;
}

}  // namespace hv
