#include "ui/DirBrowseStartFlags.h"

#include <QFile>
#include <QStandardPaths>
#include <array>

namespace hv {

namespace {

enum class TPlace : uint8_t {
  Top,       // the top of the namespace, "/"
  User,      // a location of the user's own (XDG), with an optional suffix
  Fixed,     // a system folder
  None,      // nothing comparable: the caller starts at the top
};

struct TStartFlagPlace {
  TBStartFlag Flag;
  TPlace Place;
  QStandardPaths::StandardLocation Location;
  const char* Path;  // suffix for User, the folder for Fixed
};

using enum TBStartFlag;
using QSP = QStandardPaths;
constexpr QSP::StandardLocation kNoLocation = QSP::HomeLocation;

// One row per flag, in declaration order; the comment names the shell folder it stands for.
constexpr std::array<TStartFlagPlace, kStartFlagCount> kStartFlagPlaces{{
    {ciNone, TPlace::Top, kNoLocation, ""},                            // desktop (namespace top)
    {ciRecycleBin, TPlace::User, QSP::GenericDataLocation, "/Trash/files"},  // bit bucket
    {ciControlPanel, TPlace::None, kNoLocation, ""},                   // controls
    {ciDesktopDirectory, TPlace::User, QSP::DesktopLocation, ""},      // desktop directory
    {ciMyComputer, TPlace::Top, kNoLocation, ""},                      // drives: all below "/"
    {ciFonts, TPlace::User, QSP::FontsLocation, ""},                   // fonts
    {ciNetHood, TPlace::None, kNoLocation, ""},                        // network shortcuts
    {ciMyDocuments, TPlace::User, QSP::DocumentsLocation, ""},         // personal
    {ciPrograms, TPlace::User, QSP::ApplicationsLocation, ""},         // start menu programs
    {ciRecent, TPlace::None, kNoLocation, ""},                         // recent documents
    {ciSendTo, TPlace::None, kNoLocation, ""},                         // send-to targets
    {ciStartMenu, TPlace::User, QSP::ApplicationsLocation, ""},        // start menu
    {ciStartup, TPlace::User, QSP::GenericConfigLocation, "/autostart"},  // startup
    {ciTemplates, TPlace::User, QSP::TemplatesLocation, ""},           // templates
    {ciAppdata, TPlace::User, QSP::GenericConfigLocation, ""},         // roaming application data
    {ciFavorites, TPlace::None, kNoLocation, ""},                      // favourites
    {ciHistory, TPlace::None, kNoLocation, ""},                        // browser history
    {ciInternetCache, TPlace::User, QSP::GenericCacheLocation, ""},    // internet cache
    {ciLocalAppData, TPlace::User, QSP::GenericDataLocation, ""},      // local application data
    {ciMyPictures, TPlace::User, QSP::PicturesLocation, ""},           // pictures
    {ciSystem, TPlace::Fixed, kNoLocation, "/usr/lib"},                // system libraries
    {ciWindows, TPlace::Fixed, kNoLocation, "/usr"},                   // the installed system
    {ciAdminTools, TPlace::None, kNoLocation, ""},                     // administrative tools
    {ciCommonAdminTools, TPlace::None, kNoLocation, ""},               // the same, all users
    {ciCommonAppData, TPlace::Fixed, kNoLocation, "/var/lib"},         // application data, all users
    {ciCookies, TPlace::None, kNoLocation, ""},                        // cookies
    {ciProgramFiles, TPlace::Fixed, kNoLocation, "/opt"},              // installed programs
    {ciCommonProgramFiles, TPlace::Fixed, kNoLocation, "/usr/share"},  // files shared by programs
}};

constexpr bool RowsInFlagOrder() {
  for (size_t i = 0; i < kStartFlagPlaces.size(); ++i)
    if (static_cast<size_t>(kStartFlagPlaces[i].Flag) != i) return false;
  return true;
}
static_assert(RowsInFlagOrder(), "one row per start flag, in declaration order");

}  // namespace

std::string StartFlagPath(TBStartFlag flag) {
  const auto index = static_cast<size_t>(flag);
  if (index >= kStartFlagPlaces.size()) return {};
  const TStartFlagPlace& row = kStartFlagPlaces[index];
  switch (row.Place) {
    case TPlace::Top: return "/";
    case TPlace::Fixed: return row.Path;
    case TPlace::None: return {};
    case TPlace::User: {
      const QString base = QStandardPaths::writableLocation(row.Location);
      if (base.isEmpty()) return {};
      return QFile::encodeName(base).toStdString() + row.Path;
    }
  }
  return {};
}

}  // namespace hv
