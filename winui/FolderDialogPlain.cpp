// The shell's plain folder browser, for a build without the TDirBrowseDialog component.
#include <windows.h>
#include <shlobj.h>

#include "winui/FolderDialog.h"

namespace hv {

namespace {

class TPlainFolderDialog : public TFolderDialog {
public:
  explicit TPlainFolderDialog(HWND ownerHandle) : FOwner(ownerHandle) {}
  // False for a cancelled dialog and for an item without a file-system path; in both cases
  // FDirName keeps the folder of an earlier successful call.
  bool Execute() override {
    BROWSEINFOW request{};
    request.hwndOwner = FOwner;
    request.lpszTitle = L"Select your Halvane Folder";
    request.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&request);
    if (!item) return false;
    wchar_t path[MAX_PATH] = {};
    // The answer is kept in a variable because the item list belongs to the caller and has to be
    // freed on both outcomes, before returning.
    const bool chosen = ::SHGetPathFromIDListW(item, path) != FALSE;
    ::CoTaskMemFree(item);
    if (chosen) FDirName = path;
    return chosen;
  }
  std::wstring DirName() const override { return FDirName; }

private:
  HWND FOwner;
  std::wstring FDirName;
};

}  // namespace

std::unique_ptr<TFolderDialog> CreateDirBrowseDialog1(HWND ownerHandle) {
  return std::make_unique<TPlainFolderDialog>(ownerHandle);
}

}  // namespace hv
