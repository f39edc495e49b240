#pragma once
// Windows tests only.
#include "platform/syscalls.h"

namespace hvtest {

// While it lives, every volume answers the volume query as NTFS with per-file compression
// and hard links (Wine's drives answer otherwise; nothing else of the volume is changed),
// so that the program's own drive check lets a run through.
class TSuitableVolumes {
public:
  TSuitableVolumes()
      : FCall(&hv::TSysCalls::VolumeInformation, [](HANDLE, wchar_t* fileSystem, DWORD size, DWORD* flags) {
          ::lstrcpynW(fileSystem, L"NTFS", static_cast<int>(size));
          *flags = FILE_FILE_COMPRESSION | FILE_SUPPORTS_HARD_LINKS | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
          return TRUE;
        }) {}

private:
  hv::TScopedSysCall<decltype(hv::TSysCalls::VolumeInformation)> FCall;
};

}  // namespace hvtest
