#pragma once
#include <functional>

#include "engine/replacepass.h"

namespace hv {

// Runs pass in a thread of its own and hands each of its observer events to target in the
// calling thread, in the order they happened. The pass never waits for target: a slow
// receiver of progress (a synchronous notification to the window thread per file) then
// costs the pass nothing, while target still sees every file, after it was handled.
// Returns when the pass has ended and every event was delivered.
void RunRelayed(const std::function<void(TReplaceObserver&)>& pass, TReplaceObserver& target);

}  // namespace hv
