#pragma once
// The folder dialog as the main window uses it: Execute, then DirName. In the program it
// is the shell's folder browser (TDirBrowseDialog) set as the window's layout sets
// DirBrowseDialog1; a test may put a dialog of its own in its place.
#include "platform/win32/windowsapi.h"

#include <memory>
#include <string>

namespace hv {

class TFolderDialog {
public:
  virtual ~TFolderDialog() = default;
  // Modal; true when the user chose a folder (then DirName() names it).
  virtual bool Execute() = 0;
  virtual std::wstring DirName() const = 0;
  // True when DirName() is the chosen item's whole file-system path, not a name the dialog
  // gave in its place (an item without a path, a path cut short).
  virtual bool DirNameIsPath() const = 0;
};

// DirBrowseDialog1, set up as kDirBrowseDialog1 (engine/windowlayout.h) says; owned by
// ownerHandle (the application's window).
std::unique_ptr<TFolderDialog> CreateDirBrowseDialog1(HWND ownerHandle);

}  // namespace hv
