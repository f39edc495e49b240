#include "winui/FolderDialog.h"

#include "engine/windowlayout.h"
#include "platform/win32/widepath.h"
#include "winui/Application.h"
#include "winui/DirBrowseDialog.h"

namespace hv {

namespace {

class TShellFolderDialog : public TFolderDialog {
public:
  explicit TShellFolderDialog(HWND ownerHandle) : FOwner(ownerHandle), FDialog(ownerHandle) {
    FDialog.SetTitle(Widen(kDirBrowseDialog1.Title));
    FDialog.SetCentered(kDirBrowseDialog1.Centered);
    FDialog.SetStatusMsg(kDirBrowseDialog1.StatusMsg);
    FDialog.SetFSAncestors(kDirBrowseDialog1.FSAncestors);
    FDialog.SetBelowDomain(kDirBrowseDialog1.BelowDomain);
    FDialog.SetRootDir(kDirBrowseDialog1.RootDir);
  }
  // The shell disables the application's window, which owns the dialog; the program's
  // other windows are disabled here, so that none can start a second choice or be closed
  // under the dialog.
  bool Execute() override {
    const TTaskWindowsDisabled disabled(FOwner);
    return FDialog.Execute();
  }
  std::wstring DirName() const override { return FDialog.DirName(); }
  bool DirNameIsPath() const override { return FDialog.DirNameIsPath(); }

private:
  HWND FOwner;
  TDirBrowseDialog FDialog;
};

}  // namespace

std::unique_ptr<TFolderDialog> CreateDirBrowseDialog1(HWND ownerHandle) {
  return std::make_unique<TShellFolderDialog>(ownerHandle);
}

}  // namespace hv
