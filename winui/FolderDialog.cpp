#include "winui/FolderDialog.h"

#include "winui/DirBrowseDialog.h"

namespace hv {

namespace {

class TShellFolderDialog : public TFolderDialog {
public:
  explicit TShellFolderDialog(HWND ownerHandle) : FDialog(ownerHandle) {
    FDialog.SetTitle(L"Select your Halvane Folder");
    FDialog.SetCentered(true);
    FDialog.SetStatusMsg(false);
    FDialog.SetFSAncestors(false);
    FDialog.SetBelowDomain(false);
    FDialog.SetRootDir(false);
  }
  bool Execute() override { return FDialog.Execute(); }
  std::wstring DirName() const override { return FDialog.DirName(); }

private:
  TDirBrowseDialog FDialog;
};

}  // namespace

std::unique_ptr<TFolderDialog> CreateDirBrowseDialog1(HWND ownerHandle) {
  return std::make_unique<TShellFolderDialog>(ownerHandle);
}

}  // namespace hv
