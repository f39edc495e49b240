#pragma once
// API agreed between the folder dialog and the main window. Members may be added; the
// ones below are relied on by the main window and its tests.
#include "platform/win32/windowsapi.h"
#include <shlobj.h>

#include <cstdint>
#include <functional>
#include <string>

#include "winui/DirBrowseTypes.h"

namespace hv {

class TDirBrowseDialog;
using TBDSelectEvent = std::function<void(TDirBrowseDialog* Sender, const std::wstring& selitem, std::wstring& stext, bool& valid)>;

// Lets the user pick a folder (or, by option, a file, a computer or a printer) in the
// shell's own folder browser, shown modally. Window thread only.
//
// Each Execute() builds the request afresh from the properties: the flags, the root of
// the tree (StartFlag's special folder, the network, the printers or StartDir) and the
// title. The browser calls back on opening (StartDir is selected, or without one the
// user's Saved Games folder; then the window is centred when Centered) and on each
// selection change (OnItemSelect decides OK and the status text); the callback finds this
// instance through the request's lParam, which points to a record of the one call. Paths
// are UTF-16 throughout.
class TDirBrowseDialog {
public:
  // AOwnerHandle: the application's own (hidden owner) window; the parent of the browser,
  // of the special-folder lookups and of the parsing of StartDir.
  explicit TDirBrowseDialog(HWND AOwnerHandle);
  ~TDirBrowseDialog();
  TDirBrowseDialog(const TDirBrowseDialog&) = delete;
  TDirBrowseDialog& operator=(const TDirBrowseDialog&) = delete;

  // Shows the dialog modally; true when an item was chosen (then in DirName()), false
  // when the user cancelled (DirName() unchanged). An exception of OnItemSelect closes
  // the dialog and leaves Execute() (DirName() unchanged).
  bool Execute();

  // Properties (each reads and writes its field).
  const std::wstring& Title() const;          void SetTitle(const std::wstring&);
  const std::wstring& StartDir() const;       void SetStartDir(const std::wstring&);
  bool StatusMsg() const;                     void SetStatusMsg(bool);
  const std::wstring& DirName() const;        void SetDirName(const std::wstring&);  // at most 255 units
  // Read-only: true when DirName() holds the whole file-system path of the item chosen by
  // the last Execute(); false for an item's name, a path cut to 255 units, a folder deeper
  // than MAX_PATH, and a DirName set by SetDirName.
  bool DirNameIsPath() const;
  TBDirFlag UserFlag() const;                 void SetUserFlag(TBDirFlag);
  TBStartFlag StartFlag() const;              void SetStartFlag(TBStartFlag);
  bool NewStyle() const;                      void SetNewStyle(bool);
  bool Centered() const;                      void SetCentered(bool);
  bool FSAncestors() const;                   void SetFSAncestors(bool);
  bool BelowDomain() const;                   void SetBelowDomain(bool);
  bool RootDir() const;                       void SetRootDir(bool);
  TBDSelectEvent OnItemSelect;

  // The BIF flags built by the last Execute().
  uint32_t Flags() const;

  // The shell's browser, called with the request that Execute() built. A test may put a
  // function of its own here to see what the browser gets (and pass it on).
  using TBrowseForFolder = std::function<ITEMIDLIST*(BROWSEINFOW& request)>;
  TBrowseForFolder BrowseForFolder;

private:
  struct TBrowseCall;
  static int CALLBACK BrowseCallbackProc(HWND wnd, UINT msg, LPARAM value, LPARAM data);
  void BrowseCallback(HWND wnd, UINT msg, LPARAM value, const TBrowseCall& call);

  BROWSEINFOW FBrowseInfo = {};
  HWND FOwnerHandle;
  uint32_t FFlags = 0;
  std::wstring FTitleValue;
  std::wstring FDirNameValue;
  bool FDirNameIsPathValue = false;
  std::wstring FStartDirValue;
  TBDirFlag FUserFlagValue = TBDirFlag::bifBrowseFolders;
  TBStartFlag FStartFlagValue = TBStartFlag::ciNone;
  bool FStatusMsgValue = false;
  bool FNewStyleValue = false;
  bool FCenteredValue = false;
  bool FFSAncestorsValue = false;
  bool FBelowDomainValue = false;
  bool FRootDirValue = false;
};

}  // namespace hv
