#pragma once
// Helpers for the tests of the Windows window: real windows of the test's own thread,
// driven by messages. Window thread only.
#include "winui/hvsavegameUnit1.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/syscalls.h"
#include "platform/win32/windowbase.h"
#include "tests/support/win32/suitablevolumes.h"
#include "winui/Application.h"

namespace hvtest {

// What a dialog of the thread showed when it was found.
struct TDialogSeen {
  HWND Handle = nullptr;
  std::wstring Caption;
  std::vector<std::pair<int, std::wstring>> Controls;  // id and text of each child, in z-order
  int FocusedId = 0;
  int DefaultId = 0;
  HICON Icon = nullptr;       // the icon its first icon control shows

  bool OwnerEnabled = true;   // the window that owns it
  bool MainEnabled = true;    // the main window given to the answerer
  std::wstring Text(int id) const;
};

// An answer to a dialog: it gets the dialog and acts on it as a person would.
using TAnswer = std::function<void(HWND dialog)>;
TAnswer ClickButton(int id);  // BM_CLICK on the button
TAnswer PressEscape();        // Escape on the focused control
TAnswer PressEnter();         // Enter on the focused control
TAnswer CloseBox();           // the close box of the title bar (SC_CLOSE)

// Finds each dialog (window class "#32770") that the thread shows, records it and answers
// it with the next answer in line; a dialog beyond the answers is recorded and cancelled.
// A timer of its own window looks for them, so it works inside any modal loop.
class TDialogAnswerer : public hv::TWindowBase<TDialogAnswerer> {
public:
  explicit TDialogAnswerer(HWND mainWindow, std::vector<TAnswer> answers = {});
  ~TDialogAnswerer();
  TDialogAnswerer(const TDialogAnswerer&) = delete;
  TDialogAnswerer& operator=(const TDialogAnswerer&) = delete;
  const std::vector<TDialogSeen>& Seen() const { return FSeen; }

private:
  friend class hv::TWindowBase<TDialogAnswerer>;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void Look();

  HWND FMainWindow;
  std::vector<TAnswer> FAnswers;
  std::vector<TDialogSeen> FSeen;
  std::vector<HWND> FAnswered;
};

// A folder dialog that answers at once: the folder given, or a cancel when it is empty;
// isPath tells whether that is the chosen item's whole path or a name in its place.
class TChosenFolder : public hv::TFolderDialog {
public:
  explicit TChosenFolder(std::wstring folder, int* executed = nullptr, bool isPath = true)
      : FFolder(std::move(folder)), FExecuted(executed), FIsPath(isPath) {}
  bool Execute() override {
    if (FExecuted) ++*FExecuted;
    return !FFolder.empty();
  }
  std::wstring DirName() const override { return FFolder; }
  bool DirNameIsPath() const override { return FIsPath; }

private:
  std::wstring FFolder;
  int* FExecuted;
  bool FIsPath;
};

// What the progress bar was told, message by message, with whether Button1 and
// chkCompress were enabled at that moment.
struct TProgressStep {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  bool ButtonEnabled;
  bool CheckEnabled;
  bool operator==(const TProgressStep&) const = default;
};

class TProgressRecorder {
public:
  // onStep is called after each recorded message, in the window thread.
  explicit TProgressRecorder(hv::TfrmHVSave& window, std::function<void(const TProgressStep&)> onStep = {});
  ~TProgressRecorder();
  const std::vector<TProgressStep>& Steps() const { return FSteps; }

private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
  hv::TfrmHVSave& FWindow;
  std::function<void(const TProgressStep&)> FOnStep;
  std::vector<TProgressStep> FSteps;
};

// Runs the thread's messages until done() holds; false when it did not within a minute
// (a test that would otherwise hang fails instead).
bool PumpUntil(const std::function<bool()>& done);

// The text of a window.
std::wstring TextOf(HWND window);
// A control's place in its parent's client area.
RECT PlaceInParent(HWND control);

}  // namespace hvtest
