#pragma once
#include <vector>

namespace hvtest {

// The calling thread's number, never 0, for SendersWaiting to ask about it later.
long CurrentThreadNumber();

// True when the threads (numbers from CurrentThreadNumber) wait for the answers to the
// messages they sent the calling thread's windows, past any spin. Linux: each sleeps in
// the kernel (state S in its /proc stat line). Windows: a sent message waits in the
// calling thread's queue (the system's own record of a sender blocked on it).
bool SendersWaiting(const std::vector<long>& threads);

}  // namespace hvtest
