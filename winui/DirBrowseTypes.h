#pragma once
// Value types of the folder dialog, shared by the component and its request builder.
#include <cstddef>
#include <cstdint>

namespace hv {

enum class TBDirFlag : uint8_t { bifBrowseFolders, bifBrowseFiles, bifBrowseComputer, bifBrowsePrinter };

enum class TBStartFlag : uint8_t {
  ciNone, ciRecycleBin, ciControlPanel, ciDesktopDirectory, ciMyComputer, ciFonts, ciNetHood,
  ciMyDocuments, ciPrograms, ciRecent, ciSendTo, ciStartMenu, ciStartup, ciTemplates, ciAppdata,
  ciFavorites, ciHistory, ciInternetCache, ciLocalAppData, ciMyPictures, ciSystem, ciWindows,
  ciAdminTools, ciCommonAdminTools, ciCommonAppData, ciCookies, ciProgramFiles, ciCommonProgramFiles,
};

constexpr int kStartFlagCount = static_cast<int>(TBStartFlag::ciCommonProgramFiles) + 1;

// The longest name DirName() holds, in UTF-16 units.
constexpr size_t kPathNameMax = 255;

}  // namespace hv
