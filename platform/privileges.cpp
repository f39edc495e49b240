#include "platform/privileges.h"

#include <unistd.h>

namespace hv {

// The tree search ioctl asks for CAP_SYS_ADMIN; the effective user being root stands for
// it, as it does for the other checks of this program.
bool CanReadCompressedSizes() { return ::geteuid() == 0; }

}  // namespace hv
