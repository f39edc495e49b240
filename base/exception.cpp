/*
 * Turns an errno value passed in into one-line failure text.
 */
#include "base/exception.h"

#include <cstring>

namespace hv {

std::string ErrnoMessage(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace hv
