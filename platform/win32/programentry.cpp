// The system's entry point of an executable: the UTF-16 command line, as UTF-8.
#include "platform/win32/windowsapi.h"

#include "platform/console.h"
#include "platform/win32/widepath.h"

int wmain(int argc, wchar_t** argv) {
  // A drive without its medium (an empty card reader) answers the drive check with an
  // error instead of the system's "insert a disk" box.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(hv::Narrow(argv[i]));
  return hv::ProgramMain(args);
}
