#include "platform/folderwatch.h"

#include <sys/inotify.h>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace hv {

TFolderWatch::TFolderWatch() : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

TFolderWatch::~TFolderWatch() {
  if (FFd >= 0) ::close(FFd);
}

int TFolderWatch::Watch(int dir) {
  if (FFd < 0) return -1;
  // The descriptor's own entry names exactly the folder held, wherever it is now.
  const std::string self = "/proc/self/fd/" + std::to_string(dir);
  const int wd = ::inotify_add_watch(FFd, self.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_ONLYDIR);
  return wd >= 0 ? wd : -1;
}

bool TFolderWatch::Gone(std::vector<int>& gone) {
  if (FFd < 0) return true;
  int queued = 0;
  if (::ioctl(FFd, FIONREAD, &queued) != 0) return false;
  if (queued == 0) return true;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n <= 0) return n == 0 || errno == EAGAIN;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) return false;
      // A watch taken away (IN_IGNORED) no longer tells anything of its folder.
      gone.push_back(event->wd);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

}  // namespace hv
