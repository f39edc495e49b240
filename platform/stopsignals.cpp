#include "platform/stopsignals.h"

#include <signal.h>

namespace hv {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler can reach nothing else: the request lives here, for the one live object.
volatile sig_atomic_t gReceived = 0;
struct sigaction gSaved[sizeof kSignals / sizeof kSignals[0]];

void Receive(int signal) {
  if (gReceived == 0) gReceived = signal;
}

}  // namespace

TStopSignals::TStopSignals() {
  gReceived = 0;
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
