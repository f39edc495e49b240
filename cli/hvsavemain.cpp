// hvsave: the driver's body (hvsavedriver) on the console, the drive check being the
// volume's own answer. The system's entry point is platform/*/programentry.cpp.
#include "cli/hvsavedriver.h"
#include "platform/console.h"
#include "platform/volumeinfo.h"

int hv::ProgramMain(const std::vector<std::string>& args) { return RunHvSave(args, CheckVolume, ConsoleIo()); }
