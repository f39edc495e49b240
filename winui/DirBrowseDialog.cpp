#include "winui/DirBrowseDialog.h"

#include <objbase.h>

#include <exception>

#include "winui/DirBrowseRequest.h"

namespace hv {

namespace {

// The shell's browser wants a single-threaded apartment: the thread is in one for the
// life of the object. Each successful CoInitializeEx (also the one that finds the thread
// in such an apartment already) is balanced by one CoUninitialize; a thread already in
// the multithreaded apartment stays there, untouched (the browser then works as well as
// the shell lets it).
class TComApartment {
public:
  TComApartment() : FJoined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComApartment() {
    if (FJoined) CoUninitialize();
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

private:
  bool FJoined;
};

// How many times the callback asks the browser for StartDir on opening, at most.
constexpr int kStartDirRequests = 3;

}  // namespace

// What the callback gets through the request's lParam: the dialog of this call and the
// folder to select on opening, kept apart from the properties so that a handler that
// changes them while the browser is open cannot pull the string from under it; and an
// exception of the handler, which must not pass through the shell's frames: it closes
// the browser and leaves Execute() once the browser has returned.
struct TDirBrowseDialog::TBrowseCall {
  TDirBrowseDialog* Dialog;
  std::wstring StartDir;
  std::exception_ptr Error;
  std::wstring Selected;  // the path of the item the browser last said it selected
};

TDirBrowseDialog::TDirBrowseDialog(HWND AOwnerHandle)
    : BrowseForFolder([](BROWSEINFOW& request) { return SHBrowseForFolderW(&request); }), FOwnerHandle(AOwnerHandle) {}

TDirBrowseDialog::~TDirBrowseDialog() = default;

bool TDirBrowseDialog::Execute() {
  TComApartment apartment;
  FBrowseInfo = {};
  FFlags = BrowseFlags(FUserFlagValue, FStatusMsgValue, FNewStyleValue, FBelowDomainValue, FFSAncestorsValue);
  const TItemList root = BrowseRoot(FOwnerHandle, FUserFlagValue, FStartFlagValue, FRootDirValue, FStartDirValue);
  const std::wstring title = FTitleValue;
  // Without a StartDir the user's Saved Games folder is selected on opening, where the
  // system has one (the tree's root stays as it is).
  TBrowseCall call{this, FStartDirValue.empty() ? SavedGamesFolder() : FStartDirValue, nullptr};
  wchar_t displayName[MAX_PATH + 1] = {};

  FBrowseInfo.hwndOwner = FOwnerHandle;
  FBrowseInfo.pidlRoot = root.get();
  FBrowseInfo.pszDisplayName = displayName;
  FBrowseInfo.lpszTitle = title.c_str();
  FBrowseInfo.ulFlags = FFlags;
  FBrowseInfo.lpfn = &TDirBrowseDialog::BrowseCallbackProc;
  FBrowseInfo.lParam = reinterpret_cast<LPARAM>(&call);
  const TItemList chosen(BrowseForFolder(FBrowseInfo));
  // The request points into this frame: nothing of it may outlive the call.
  FBrowseInfo = {};
  if (call.Error) std::rethrow_exception(call.Error);
  if (!chosen) return false;

  // An item without a file-system path (a computer, a printer) is returned by its name.
  std::wstring name = ItemPath(chosen.get());
  if (name.empty()) name = displayName;
  if (name.empty()) name = ItemDisplayName(chosen.get());
  FDirNameValue = CutPathName(name);
  // A name, a path cut to its first 255 units or a folder deeper than MAX_PATH (which the
  // browser's own path query cannot give) is not the item's whole path.
  const std::wstring whole = ItemWholePath(chosen.get());
  FDirNameIsPathValue = !whole.empty() && whole == FDirNameValue;
  return true;
}

int CALLBACK TDirBrowseDialog::BrowseCallbackProc(HWND wnd, UINT msg, LPARAM value, LPARAM data) {
  auto* call = reinterpret_cast<TBrowseCall*>(data);
  if (!call || call->Error) return 0;
  try {
    if (msg == BFFM_SELCHANGED) call->Selected = ItemPath(reinterpret_cast<const ITEMIDLIST*>(value));
    call->Dialog->BrowseCallback(wnd, msg, value, *call);
  } catch (...) {
    call->Error = std::current_exception();
    PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
  }
  return 0;
}

void TDirBrowseDialog::BrowseCallback(HWND wnd, UINT msg, LPARAM value, const TBrowseCall& call) {
  switch (msg) {
    case BFFM_INITIALIZED:
      // The browser tells the item it selected (BFFM_SELCHANGED) before the request
      // returns. Wine's browser finds the folder by comparing item identifier lists byte
      // for byte, and its lists hold each folder's last-access time: the parse of StartDir
      // is what first reads freshly made folders, so its list may keep an access time that
      // the tree's no longer has, and nothing is selected. A second parse agrees.
      for (int request = 0; request < kStartDirRequests; ++request) {
        SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(call.StartDir.c_str()));
        if (call.StartDir.empty() ||
            CompareStringOrdinal(call.Selected.c_str(), -1, call.StartDir.c_str(), -1, TRUE) == CSTR_EQUAL)
          break;
      }
      if (FCenteredValue) {
        RECT frame = {};
        GetWindowRect(wnd, &frame);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        const TScreenPoint at = CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
        MoveWindow(wnd, at.Left, at.Top, width, height, TRUE);
      }
      break;
    case BFFM_SELCHANGED: {
      if (!OnItemSelect) break;
      const std::wstring selitem = ItemPath(reinterpret_cast<const ITEMIDLIST*>(value));
      std::wstring stext;
      // Starts as the browser left OK, so a handler that only sets a text changes nothing else.
      bool valid = IsWindowEnabled(GetDlgItem(wnd, IDOK)) != FALSE;
      OnItemSelect(this, selitem, stext, valid);
      SendMessageW(wnd, BFFM_ENABLEOK, valid ? 1 : 0, valid ? 1 : 0);
      SendMessageW(wnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(stext.c_str()));
      break;
    }
    default: break;
  }
}

uint32_t TDirBrowseDialog::Flags() const { return FFlags; }

const std::wstring& TDirBrowseDialog::Title() const { return FTitleValue; }
void TDirBrowseDialog::SetTitle(const std::wstring& value) { FTitleValue = value; }
const std::wstring& TDirBrowseDialog::StartDir() const { return FStartDirValue; }
void TDirBrowseDialog::SetStartDir(const std::wstring& value) { FStartDirValue = CutPathName(value); }
bool TDirBrowseDialog::StatusMsg() const { return FStatusMsgValue; }
void TDirBrowseDialog::SetStatusMsg(bool value) { FStatusMsgValue = value; }
const std::wstring& TDirBrowseDialog::DirName() const { return FDirNameValue; }
void TDirBrowseDialog::SetDirName(const std::wstring& value) {
  FDirNameValue = CutPathName(value);
  FDirNameIsPathValue = false;
}
bool TDirBrowseDialog::DirNameIsPath() const { return FDirNameIsPathValue; }
TBDirFlag TDirBrowseDialog::UserFlag() const { return FUserFlagValue; }
void TDirBrowseDialog::SetUserFlag(TBDirFlag value) { FUserFlagValue = value; }
TBStartFlag TDirBrowseDialog::StartFlag() const { return FStartFlagValue; }
void TDirBrowseDialog::SetStartFlag(TBStartFlag value) { FStartFlagValue = value; }
bool TDirBrowseDialog::NewStyle() const { return FNewStyleValue; }
void TDirBrowseDialog::SetNewStyle(bool value) { FNewStyleValue = value; }
bool TDirBrowseDialog::Centered() const { return FCenteredValue; }
void TDirBrowseDialog::SetCentered(bool value) { FCenteredValue = value; }
bool TDirBrowseDialog::FSAncestors() const { return FFSAncestorsValue; }
void TDirBrowseDialog::SetFSAncestors(bool value) { FFSAncestorsValue = value; }
bool TDirBrowseDialog::BelowDomain() const { return FBelowDomainValue; }
void TDirBrowseDialog::SetBelowDomain(bool value) { FBelowDomainValue = value; }
bool TDirBrowseDialog::RootDir() const { return FRootDirValue; }
void TDirBrowseDialog::SetRootDir(bool value) { FRootDirValue = value; }

}  // namespace hv
