#pragma once
// Value types of the folder dialog, shared by the component and its request builder.
#include <cstdint>
#include <string>

namespace hv {

using TPathName = std::string;  // at most 255 bytes

enum class TBDirFlag : uint8_t { bifBrowseFolders, bifBrowseFiles, bifBrowseComputer, bifBrowsePrinter };

enum class TBStartFlag : uint8_t {
  ciNone, ciRecycleBin, ciControlPanel, ciDesktopDirectory, ciMyComputer, ciFonts, ciNetHood,
  ciMyDocuments, ciPrograms, ciRecent, ciSendTo, ciStartMenu, ciStartup, ciTemplates, ciAppdata,
  ciFavorites, ciHistory, ciInternetCache, ciLocalAppData, ciMyPictures, ciSystem, ciWindows,
  ciAdminTools, ciCommonAdminTools, ciCommonAppData, ciCookies, ciProgramFiles, ciCommonProgramFiles,
};

constexpr int kStartFlagCount = static_cast<int>(TBStartFlag::ciCommonProgramFiles) + 1;

}  // namespace hv
