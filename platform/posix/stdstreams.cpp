#include "platform/stdstreams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace hv {

TStdStreams SecureStandardStreams() {
  TStdStreams streams;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    if (fd == 1) streams.OutputClosed = true;
    // open() returns the lowest free number: fd itself, the lower ones being open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  ::signal(SIGPIPE, SIG_IGN);
  streams.ErrorTakesLineControls = true;
  return streams;
}

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

}  // namespace hv
