#pragma once

namespace hv {

// Owns one file descriptor and closes it when it goes out of scope.
class TFdHandle {
public:
  TFdHandle() = default;
  explicit TFdHandle(int fd) : FFd(fd) {}
  ~TFdHandle() { Reset(); }
  TFdHandle(TFdHandle&& other) noexcept : FFd(other.Release()) {}
  TFdHandle& operator=(TFdHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TFdHandle(const TFdHandle&) = delete;
  TFdHandle& operator=(const TFdHandle&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }
  // Closes the current descriptor; returns false when close() reported an error.
  bool Reset(int fd = -1);

private:
  int FFd = -1;
};

// Raises the process's limit of open descriptors to the most it may have.
void RaiseOpenFileLimit();

}  // namespace hv
