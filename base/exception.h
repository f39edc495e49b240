#pragma once
#include <stdexcept>
#include <string>

namespace hv {

// The program's base exception: a failure meant for the user, carrying its message.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// "what: strerror(err)" for one-line failure reasons.
std::string ErrnoMessage(const std::string& what, int err);

}  // namespace hv
