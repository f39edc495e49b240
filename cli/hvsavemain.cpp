// hvsave on Windows: the driver's body (hvsavedriver), the drive check being the volume's own answer.
#include "cli/hvsavedriver.h"
#include "platform/console.h"
#include "platform/volumeinfo.h"

int hv::ProgramMain(const std::vector<std::string>& args) { return RunHvSave(args, VolumeSuitable, ConsoleIo()); }
