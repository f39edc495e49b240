#include "platform/stopsignals.h"

#include <signal.h>

#include <atomic>

namespace hv {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler can reach nothing else: the request lives here, for the one live object. The
// signal may be handled in any thread (the worker's too), so a plain sig_atomic_t, which
// is safe only within one thread, is not enough; a lock-free atomic is safe in a handler.
std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction gSaved[sizeof kSignals / sizeof kSignals[0]];

void Receive(int signal) {
  int none = 0;
  if (gReceived.compare_exchange_strong(none, signal)) return;
  // A second request: the person does not want to wait for the run to stop. signal() and
  // raise() are safe in a handler; the signal is blocked until the handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

TStopSignals::TStopSignals() {
  gReceived.store(0);
  struct sigaction action {};
  action.sa_handler = Receive;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &action, &gSaved[i]);
}

TStopSignals::~TStopSignals() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &gSaved[i], nullptr);
}

bool TStopSignals::Requested() const { return gReceived != 0; }

int TStopSignals::Signal() const { return gReceived; }

}  // namespace hv
