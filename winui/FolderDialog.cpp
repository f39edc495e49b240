#include "winui/FolderDialog.h"

#include "winui/Application.h"
#include "winui/DirBrowseDialog.h"

namespace hv {

namespace {

class TShellFolderDialog : public TFolderDialog {
public:
  explicit TShellFolderDialog(HWND ownerHandle) : FOwner(ownerHandle), FDialog(ownerHandle) {
    FDialog.SetTitle(L"Select your Halvane Folder");
    FDialog.SetCentered(true);
    FDialog.SetStatusMsg(false);
    FDialog.SetFSAncestors(false);
    FDialog.SetBelowDomain(false);
    FDialog.SetRootDir(false);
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
