#pragma once
// The program's main window.
#include <memory>
#include <string>
#include <vector>

#include "engine/previewtext.h"
#include "engine/restoreopt.h"
#include "engine/savegameutils.h"
#include "platform/win32/windowbase.h"
#include "winui/Application.h"
#include "winui/FolderDialog.h"

namespace hv {

// The main window: the user chooses a folder with Button1; sopt reads the tree in its
// worker thread and plans the run while pbProgress follows the reading; the warning then
// says what the plan will do, and on "Yes" sopt applies it while pbProgress follows the
// run; at the end mmoStatus shows the six-line report. The window and its controls
// stand where the stored layout puts them at 96 dots per inch, scaled to the monitor's;
// the window is owned by the application's window and placed at the screen's centre when
// shown. Closing it destroys it, which stops a run in progress between two files, and
// ends the message loop when it is the application's main window.
// Window thread only: sopt's notifications come through the thread's message dispatch,
// so soptProgress and soptCompleted run there while the worker waits.
class TfrmHVSave : public TComponent, public TWindowBase<TfrmHVSave> {
public:
  explicit TfrmHVSave(TApplication& application);
  ~TfrmHVSave() override;
  TfrmHVSave(const TfrmHVSave&) = delete;
  TfrmHVSave& operator=(const TfrmHVSave&) = delete;

  HWND Handle() const { return FHandle; }
  // Places the window at the centre of the screen and shows it.
  void Show();

  // The parts of the window, in declaration order (the controls are made first, in tab
  // order, then DirBrowseDialog1 and sopt).
  HWND Button1 = nullptr;
  std::unique_ptr<TFolderDialog> DirBrowseDialog1;
  HWND pbProgress = nullptr;
  HWND mmoStatus = nullptr;
  HWND chkCompress = nullptr;
  std::unique_ptr<THVSaveGameOpt> sopt;
  // Restore (winui/RestoreFlow.cpp): gives every name that shares its file a file of its
  // own. Made after chkCompress, which it follows in the tab order.
  HWND btnRestore = nullptr;
  std::unique_ptr<THVSaveGameRestore> srestore;
  HWND Tooltip() const { return FTooltip; }

  // The handlers. Button1Click may throw Exception; the button's command hands that to
  // the application's error box.
  void Button1Click(HWND Sender);
  void soptProgress(TComponent* Sender, int32_t FilesProcessed, int32_t TotalFiles);
  void soptPlanned(TComponent* Sender);
  void soptCompleted(TComponent* Sender);
  void btnRestoreClick(HWND Sender);
  bool srestorePlanned(TComponent* Sender, const TRestoreQuestion& Question);
  void srestoreCompleted(TComponent* Sender);

  // The report's decimal separator: the user locale's, read when the window is made and
  // whenever the system announces a change of its settings.
  char DecimalSeparator() const { return FDecimalSeparator; }
  // The dots per inch the layout is scaled to.
  UINT Dpi() const { return FDpi; }

  // The command of the system menu's "About" entry.
  static constexpr UINT kAboutCommand = 0x0100;

private:
  friend class TWindowBase<TfrmHVSave>;
  // The folder dialog's choice has no whole file-system path (the run's and the restore's
  // refusal alike).
  static constexpr const char* kNotAFolderMessage =
      "The selected item is not a folder that this program can use.  Please select another one.";
  // text with its lines broken as the system's controls break lines.
  static std::wstring ControlLines(const std::string& text);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void ApplyLayout();
  TOwnedFont FitFont() const;
  void AskAndApply();
  void EnableControls(bool enabled);
  void ReadDecimalSeparator();
  // The user locale's separators of the warning's numbers.
  TNumberSeparators NumberSeparators() const;
  void ShowAbout();
  void CreateRestore();
  void ShowPlanning(bool planning);
  void ShowReport(const std::vector<std::string>& lines);
  int Scaled(int pixels) const { return ::MulDiv(pixels, static_cast<int>(FDpi), 96); }

  TApplication& FApplication;
  HWND FTooltip = nullptr;
  HWND FFocused = nullptr;  // the control that had the focus when the window was deactivated
  TOwnedFont FFont;
  UINT FDpi = 96;
  char FDecimalSeparator = '.';
  // The folder being planned, its "Compress" and the notes of its checks, from Button1Click
  // to the warning's answer.
  std::string FPlanFolder;
  bool FPlanCompress = false;
  std::vector<std::string> FPlanNotes;
  std::string FRestoreFolder;  // the folder of the restore in progress, as the warning names it
};

}  // namespace hv
