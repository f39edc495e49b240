#pragma once
// The folder dialog's rules that no toolkit decides, shared by the Qt dialog and the one
// over the shell's browser: the dialog's flags and start folders, the browser's flag bits
// they make, the 255-unit cut of a path name, and the centring formula.
#include <cstddef>
#include <cstdint>
#include <string>

namespace hv {

enum class TBDirFlag : uint8_t { bifBrowseFolders, bifBrowseFiles, bifBrowseComputer, bifBrowsePrinter };

enum class TBStartFlag : uint8_t {
  ciNone, ciRecycleBin, ciControlPanel, ciDesktopDirectory, ciMyComputer, ciFonts, ciNetHood,
  ciMyDocuments, ciPrograms, ciRecent, ciSendTo, ciStartMenu, ciStartup, ciTemplates, ciAppdata,
  ciFavorites, ciHistory, ciInternetCache, ciLocalAppData, ciMyPictures, ciSystem, ciWindows,
  ciAdminTools, ciCommonAdminTools, ciCommonAppData, ciCookies, ciProgramFiles, ciCommonProgramFiles,
};

constexpr int kStartFlagCount = static_cast<int>(TBStartFlag::ciCommonProgramFiles) + 1;

// The browser's flag bits, with the values the shell gives them (the Win32 dialog checks
// them against the shell's own).
namespace bif {
constexpr uint32_t kReturnOnlyFsDirs = 0x0001;    // OK only on items with a file-system path
constexpr uint32_t kDontGoBelowDomain = 0x0002;   // network tree ends at the computers
constexpr uint32_t kStatusText = 0x0004;          // status line shown
constexpr uint32_t kReturnFsAncestors = 0x0008;   // OK only on file-system folders
constexpr uint32_t kNewDialogStyle = 0x0040;      // resizable, "Make New Folder"
constexpr uint32_t kBrowseForComputer = 0x1000;   // OK only on computers
constexpr uint32_t kBrowseForPrinter = 0x2000;    // OK only on printers
constexpr uint32_t kBrowseIncludeFiles = 0x4000;  // files listed and choosable
}  // namespace bif

// The flag bits of one UserFlag and the four Booleans.
constexpr uint32_t BrowseFlags(TBDirFlag userFlag, bool statusMsg, bool newStyle, bool belowDomain,
                               bool fsAncestors) {
  uint32_t flags = 0;
  switch (userFlag) {
    case TBDirFlag::bifBrowseFolders: flags = bif::kReturnOnlyFsDirs; break;
    case TBDirFlag::bifBrowseFiles: flags = bif::kBrowseIncludeFiles; break;
    case TBDirFlag::bifBrowseComputer: flags = bif::kBrowseForComputer; break;
    case TBDirFlag::bifBrowsePrinter: flags = bif::kBrowseForPrinter; break;
  }
  if (statusMsg) flags |= bif::kStatusText;
  if (newStyle) flags |= bif::kNewDialogStyle;
  if (belowDomain) flags |= bif::kDontGoBelowDomain;
  if (fsAncestors) flags |= bif::kReturnFsAncestors;
  return flags;
}

// The longest name DirName() holds: bytes on Linux, UTF-16 units on Windows.
constexpr size_t kPathNameMax = 255;

// The first kPathNameMax units of s.
template <class TChar>
std::basic_string<TChar> CutPathName(const std::basic_string<TChar>& s) {
  return s.substr(0, kPathNameMax);
}

struct TScreenPoint {
  int Left = 0;
  int Top = 0;
  bool operator==(const TScreenPoint&) const = default;
};

// Top-left corner of a window of winW x winH centred on a screen of screenW x screenH:
// each half is taken on its own, rounding toward zero (as C++ division does), as the
// window has always been placed.
constexpr TScreenPoint CenteredOrigin(int screenW, int screenH, int winW, int winH) {
  return {screenW / 2 - winW / 2, screenH / 2 - winH / 2};
}

}  // namespace hv
