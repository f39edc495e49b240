/*
 * Turns the dialog's flags into a root for the shell's folder tree, and the shell's item lists
 * back into paths and names. BrowseRoot either parses the start folder through the desktop or asks
 * RootFolder, which falls back on StartFlagFolder and its table. Lists made here leave as
 * TItemList, which frees them; the functions that read an item only borrow it and answer an empty
 * string on failure. No state is kept between calls.
 */
#include "winui/DirBrowseRequest.h"

#include <knownfolders.h>
#include <shellapi.h>

#include <array>
#include <vector>

namespace hv {

namespace {

// The shared flag rule's bits are the shell's.
static_assert(bif::kReturnOnlyFsDirs == BIF_RETURNONLYFSDIRS && bif::kDontGoBelowDomain == BIF_DONTGOBELOWDOMAIN &&
              bif::kStatusText == BIF_STATUSTEXT && bif::kReturnFsAncestors == BIF_RETURNFSANCESTORS &&
              bif::kNewDialogStyle == BIF_NEWDIALOGSTYLE && bif::kBrowseForComputer == BIF_BROWSEFORCOMPUTER &&
              bif::kBrowseForPrinter == BIF_BROWSEFORPRINTER && bif::kBrowseIncludeFiles == BIF_BROWSEINCLUDEFILES);

// In the order of TBStartFlag.
constexpr std::array<int, kStartFlagCount> kStartFolders = {
    CSIDL_DESKTOP,       CSIDL_BITBUCKET,        CSIDL_CONTROLS,      CSIDL_DESKTOPDIRECTORY,
    CSIDL_DRIVES,        CSIDL_FONTS,            CSIDL_NETHOOD,       CSIDL_PERSONAL,
    CSIDL_PROGRAMS,      CSIDL_RECENT,           CSIDL_SENDTO,        CSIDL_STARTMENU,
    CSIDL_STARTUP,       CSIDL_TEMPLATES,        CSIDL_APPDATA,       CSIDL_FAVORITES,
    CSIDL_HISTORY,       CSIDL_INTERNET_CACHE,   CSIDL_LOCAL_APPDATA, CSIDL_MYPICTURES,
    CSIDL_SYSTEM,        CSIDL_WINDOWS,          CSIDL_ADMINTOOLS,    CSIDL_COMMON_ADMINTOOLS,
    CSIDL_COMMON_APPDATA, CSIDL_COOKIES,         CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
};

// Releases a COM interface when it goes out of scope.
struct TInterfaceRelease {
  // Release is reached through IUnknown, so this one deleter fits any COM interface; unique_ptr
  // does not call it for a null pointer.
  void operator()(IUnknown* object) const { object->Release(); }
};

TItemList ParsedFolder(HWND owner, const std::wstring& path) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return nullptr;
  std::unique_ptr<IShellFolder, TInterfaceRelease> desktopOwner(desktop);
  // ParseDisplayName takes a writable string.
  std::vector<wchar_t> name(path.begin(), path.end());
  // The vector copies only the characters of path, and the parser reads up to a terminator.
  name.push_back(L'\0');
  ITEMIDLIST* list = nullptr;
  if (FAILED(desktop->ParseDisplayName(owner, nullptr, name.data(), nullptr, &list, nullptr))) {
    // CoTaskMemFree accepts null, so it does not matter whether the failed call set list.
    CoTaskMemFree(list);
    return nullptr;
  }
  return TItemList(list);
}

}  // namespace

int StartFlagFolder(TBStartFlag flag) {
  // A single unsigned comparison turns away values beyond the table, which become the desktop.
  // Flag value 4, for example, gives CSIDL_DRIVES.
  const size_t at = static_cast<size_t>(flag);
  return at < kStartFolders.size() ? kStartFolders[at] : CSIDL_DESKTOP;
}

int RootFolder(TBDirFlag userFlag, TBStartFlag startFlag) {
  switch (userFlag) {
    case TBDirFlag::bifBrowseComputer: return CSIDL_NETWORK;
    case TBDirFlag::bifBrowsePrinter: return CSIDL_PRINTERS;
    default: return StartFlagFolder(startFlag);
  }
}

TItemList BrowseRoot(HWND owner, TBDirFlag userFlag, TBStartFlag startFlag, bool rootDir, const std::wstring& startDir) {
  // A failed parse is returned as it is, without trying the special folder. An empty startDir goes
  // on to the special folder even when rootDir is set.
  if (rootDir && !startDir.empty()) return ParsedFolder(owner, startDir);
  ITEMIDLIST* list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(owner, RootFolder(userFlag, startFlag), &list))) {
    CoTaskMemFree(list);
    return nullptr;
  }
  return TItemList(list);
}

std::wstring ItemPath(const ITEMIDLIST* item) {
  // The shell is not told the buffer's size: it expects room for at least MAX_PATH characters.
  wchar_t path[MAX_PATH + 1] = {};
  if (!item || !SHGetPathFromIDListW(item, path)) return std::wstring();
  // Some shells answer for a virtual folder (the network, the printers) with its parsing
  // name, "::{class id}", which no file-system path begins with.
  if (path[0] == L':' && path[1] == L':') return std::wstring();
  return path;
}

std::wstring ItemWholePath(const ITEMIDLIST* item) {
  // The longest path the system has (32,767 units with its end), beyond MAX_PATH.
  std::wstring path(32768, L'\0');
  if (!item || !SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
    return std::wstring();
  // The string still has its full buffer length here; cutting at the first null makes size() the
  // path's own length.
  path.resize(path.find(L'\0'));
  if (path.size() >= 2 && path[0] == L':' && path[1] == L':') return std::wstring();
  return path;
}

std::wstring SavedGamesFolder() {
  wchar_t* path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_SavedGames, 0, nullptr, &path)) && path) folder = path;
  // The shell's string has been copied by now, and it must be freed whether the call succeeded or
  // not; null is accepted.
  CoTaskMemFree(path);
  return folder;
}

std::wstring ItemDisplayName(const ITEMIDLIST* item) {
  SHFILEINFOW info = {};
  // With SHGFI_PIDL the shell reads its first argument as an item list instead of a path, hence
  // the cast.
  if (!item || !SHGetFileInfoW(reinterpret_cast<const wchar_t*>(item), 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_DISPLAYNAME))
    return std::wstring();
  return info.szDisplayName;
}

}  // namespace hv
