/*
 * Counts Linux and Windows NT as supported systems and answers false for Other.
 */
#include "engine/osversion.h"

#include "platform/systemfamily.h"

namespace hv {

bool IsWinNT() {
  switch (RunningSystemFamily()) {
    case TSystemFamily::Linux:
    case TSystemFamily::WindowsNT: return true;
    case TSystemFamily::Other: break;
  }
  return false;
}

}  // namespace hv
