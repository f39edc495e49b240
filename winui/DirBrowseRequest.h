#pragma once
// The rules that build the shell folder browser's request from the dialog's properties
// (the BIF flags, the special folder of each start flag, the root of the tree), the
// centring formula and the 255-unit cut, and an owner for the shell's item lists.
// Window thread only, like the dialog.
#include "platform/win32/windowsapi.h"
#include <shlobj.h>

#include <cstdint>
#include <memory>
#include <string>

#include "winui/DirBrowseTypes.h"

namespace hv {

// Frees an item identifier list with the shell's task allocator.
struct TItemListFree {
  void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};
using TItemList = std::unique_ptr<ITEMIDLIST, TItemListFree>;

// The CSIDL special folder that a start flag names.
int StartFlagFolder(TBStartFlag flag);

// The special folder the tree starts at: the start flag's, except that computers are
// chosen below the network and printers below the printers folder.
int RootFolder(TBDirFlag userFlag, TBStartFlag startFlag);

// The root of the tree: with rootDir and a non-empty startDir, that folder as the desktop
// parses it (nullptr, which is the desktop, when it cannot be parsed); otherwise the
// special folder of RootFolder (nullptr when the shell has none). owner is the parent of
// any window the shell shows meanwhile.
TItemList BrowseRoot(HWND owner, TBDirFlag userFlag, TBStartFlag startFlag, bool rootDir, const std::wstring& startDir);

// The file-system path of an item; empty when it has none (a computer, a printer, the
// network).
std::wstring ItemPath(const ITEMIDLIST* item);
// The item's whole file-system path, also one longer than MAX_PATH; empty when it has
// none.
std::wstring ItemWholePath(const ITEMIDLIST* item);
// The user's Saved Games folder (FOLDERID_SavedGames); empty when the system has none.
std::wstring SavedGamesFolder();
// The item's name as the shell shows it.
std::wstring ItemDisplayName(const ITEMIDLIST* item);

}  // namespace hv
