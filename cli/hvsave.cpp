// hvsave: the optimizer from a terminal, with the window's checks, question and report.
// The drive check is always the volume's own answer.
#include "cli/hvsavedriver.h"
#include "platform/console.h"
#include "platform/volumeinfo.h"

int hv::ProgramMain(const std::vector<std::string>& args) { return RunHvSave(args, VolumeSuitable, ConsoleIo()); }
