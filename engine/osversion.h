#pragma once

namespace hv {

// True when the running system offers the file services the optimizer needs (hard links,
// per-file compression, file identities). The Linux kernel always does.
bool IsWinNT();

}  // namespace hv
