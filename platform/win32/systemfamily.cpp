#include "platform/systemfamily.h"

#include "platform/win32/windowsapi.h"

namespace hv {

namespace {

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

TSystemFamily RunningSystemFamily() {
  // GetVersionExW answers with the version a program's manifest names, so RtlGetVersion
  // is asked first; the platform id is the same in both.
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto rtlGetVersion =
      ntdll ? reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
    info = OSVERSIONINFOW{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&info)) return TSystemFamily::Other;
#pragma GCC diagnostic pop
  }
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT ? TSystemFamily::WindowsNT : TSystemFamily::Other;
}

}  // namespace hv
