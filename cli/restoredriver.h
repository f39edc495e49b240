#pragma once
#include <string>

#include "cli/cliargs.h"
#include "cli/hvsavedriver.h"

namespace hv {

// The driver's restore: hvsave --restore [--keep-compression] [--yes] [--verbose]
// [--dry-run] FOLDER, folder being FOLDER resolved once. The run's checks first, then the
// plan and its space check, then the question, all before any change; then the restore
// and its report lines on Out. Returns the exit status (engine/runcheck.h: kExitNoSpace
// when the drive cannot hold what it needs, kExitDriveFull when it filled up mid-way).
int RunRestore(const TCliArgs& cli, const std::string& folder, const TVolumeCheck& volumeCheck, const TDriverIo& io);

}  // namespace hv
