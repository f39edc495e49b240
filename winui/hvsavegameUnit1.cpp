#include "winui/hvsavegameUnit1.h"

#include <commctrl.h>

#include "engine/programtexts.h"
#include "engine/reportformat.h"
#include "engine/runcheck.h"
#include "engine/windowlayout.h"
#include "hvversion.h"
#include "platform/console.h"
#include "platform/numberseparators.h"
#include "base/exception.h"
#include "platform/win32/widepath.h"
#include "winui/WarningBox.h"

namespace hv {

// The engine numbers the notifications of sopt from a WM_APP of its own; the system's
// message-only window carries them as messages of the application's range only if the two
// agree.
static_assert(WM_APP == kSystemWmApp, "the engine's WM_APP is not the system's");

namespace {

constexpr wchar_t kWindowClass[] = L"TfrmHVSave";
constexpr wchar_t kCaption[] = L"HV Save Game Space Optimization";
constexpr wchar_t kCompressHint[] = L"Checked = unique files are NTFS compressed.";
constexpr int kFontHeight = -11;  // 8 points at 96 dots per inch
constexpr int kSmallestFontHeight = 8;
// The check box's box and the gap before its caption, at 96 dots per inch.
constexpr int kCheckBoxRoom = 13 + 5;

enum TControlId : int { kButton1Id = 101, kProgressId, kStatusId, kCompressId, kRestoreId };

// Posted to the window once the tree is read and planned: asks the warning.
constexpr UINT kAskWarningMessage = WM_USER + 1;

HWND MakeControl(HWND parent, DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
  return ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
}

// The report box is read-only: Tab and Shift+Tab move on to the next control, as in a
// dialog, instead of staying in it (a multi-line edit asks for every key, Tab included).
LRESULT CALLBACK ReportBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (msg == WM_GETDLGCODE)
    return ::DefSubclassProc(hwnd, msg, wParam, lParam) & ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_WANTALLKEYS);
  if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, ReportBoxProc, 0);
  return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

std::wstring TfrmHVSave::ControlLines(const std::string& text) {
  std::wstring lines;
  for (const wchar_t c : Widen(text)) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  return lines;
}

TfrmHVSave::TfrmHVSave(TApplication& application) : TComponent(nullptr), FApplication(application) {
  FDpi = ::GetDpiForSystem();
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const TWindowClass cls{kWindowClass, ::LoadIconW(instance, L"MAINICON"), ::LoadCursorW(nullptr, IDC_ARROW),
                         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1))};
  if (!CreateBound(cls, {WS_EX_CONTROLPARENT, kCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, Scaled(kWindowPlace.Left),
                         Scaled(kWindowPlace.Top), Scaled(kWindowPlace.Width), Scaled(kWindowPlace.Height),
                         application.Handle()}))
    throw Exception("The main window cannot be created.");
  // The monitor the window was made on may have its own scale.
  if (const UINT dpi = ::GetDpiForWindow(FHandle)) FDpi = dpi;
  CreateControls();
  ApplyLayout();

  const HMENU systemMenu = ::GetSystemMenu(FHandle, FALSE);
  ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(systemMenu, MF_STRING, kAboutCommand, L"&About...");

  DirBrowseDialog1 = CreateDirBrowseDialog1(application.Handle());
  sopt = std::make_unique<THVSaveGameOpt>(this);
  sopt->OnProgress = [this](TComponent* Sender, int32_t FilesProcessed, int32_t TotalFiles) {
    soptProgress(Sender, FilesProcessed, TotalFiles);
  };
  sopt->OnPlanned = [this](TComponent* Sender) { soptPlanned(Sender); };
  sopt->OnCompleted = [this](TComponent* Sender) { soptCompleted(Sender); };
  CreateRestore();
  ReadDecimalSeparator();
}

TfrmHVSave::~TfrmHVSave() {
  // The optimizer goes first: it releases its notification window (so no handler runs on
  // a half-destroyed window) and stops its worker between two files; so does the restore.
  srestore.reset();
  sopt.reset();
  DirBrowseDialog1.reset();
  Destroy();
}

void TfrmHVSave::CreateControls() {
  Button1 = MakeControl(FHandle, 0, WC_BUTTONW, L"Select Folder", BS_PUSHBUTTON | WS_TABSTOP, kButton1Id);
  pbProgress = MakeControl(FHandle, 0, PROGRESS_CLASSW, L"", 0, kProgressId);
  ::SendMessageW(pbProgress, PBM_SETRANGE32, 0, 100);
  // Multi-line, read-only, without word wrap (the lines scroll sideways instead) and
  // without scroll bars.
  mmoStatus = MakeControl(FHandle, WS_EX_CLIENTEDGE, WC_EDITW, L"",
                          ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP,
                          kStatusId);
  ::SetWindowSubclass(mmoStatus, ReportBoxProc, 0, 0);
  chkCompress = MakeControl(FHandle, 0, WC_BUTTONW, L"Compress", BS_AUTOCHECKBOX | WS_TABSTOP, kCompressId);
  btnRestore = MakeControl(FHandle, 0, WC_BUTTONW, L"Restore...", BS_PUSHBUTTON | WS_TABSTOP, kRestoreId);

  // The hint belongs to the check box alone: shown while the mouse rests on it.
  FTooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = FHandle;
  tool.uId = reinterpret_cast<UINT_PTR>(chkCompress);
  tool.lpszText = const_cast<wchar_t*>(kCompressHint);
  ::SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TfrmHVSave::ApplyLayout() {
  // The font first: its height is part of the layout, scaled like the places.
  TOwnedFont fitted = FitFont();
  const HFONT font = fitted.Get();
  const struct {
    HWND Control;
    TPlace Place;
  } controls[] = {
      {Button1, kButton1Place}, {pbProgress, kProgressPlace}, {mmoStatus, kStatusPlace}, {chkCompress, kCompressPlace},
      {btnRestore, kRestorePlace}};
  for (const auto& [control, place] : controls) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowPos(control, nullptr, Scaled(place.Left), Scaled(place.Top), Scaled(place.Width),
                   Scaled(place.Height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::SendMessageW(FTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::InvalidateRect(FHandle, nullptr, TRUE);
  FFont = std::move(fitted);
}

TOwnedFont TfrmHVSave::FitFont() const {
  // The font mapper gives its substitute for the stored face where the system lacks it,
  // which may be wider: then smaller heights, until every text is whole.
  const HDC dc = ::GetDC(FHandle);
  TOwnedFont font;
  for (int height = Scaled(-kFontHeight); height >= Scaled(kSmallestFontHeight); --height) {
    font.Reset(::CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             Widen(kWindowFontName).c_str()));
    const HGDIOBJ old = ::SelectObject(dc, font.Get());
    const auto width = [dc](const std::wstring& text) {
      SIZE size{};
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      return static_cast<int>(size.cx);
    };
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    // Room inside each control: a button's frame and focus rectangle, the check box's box
    // and gap, the text box's sunken edge and its margins.
    const int edge = ::GetSystemMetrics(SM_CXEDGE);
    const bool buttonFits = width(L"Select Folder") + 2 * (edge + Scaled(3)) <= Scaled(kButton1Place.Width);
    const bool checkFits = Scaled(kCheckBoxRoom) + width(L"Compress") <= Scaled(kCompressPlace.Width);
    const bool reportFits = kReportLines * metrics.tmHeight <= Scaled(kStatusPlace.Height) - 2 * edge - Scaled(2) &&
                            width(Widen(kWidestSizeLine)) <= Scaled(kStatusPlace.Width) - 2 * edge - Scaled(8) &&
                            width(Widen(kWidestCountLine)) <= Scaled(kStatusPlace.Width) - 2 * edge - Scaled(8);
    if (buttonFits && checkFits && reportFits) break;
  }
  ::ReleaseDC(FHandle, dc);
  return font;
}

void TfrmHVSave::Show() {
  RECT outer{};
  ::GetWindowRect(FHandle, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  ::SetWindowPos(FHandle, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(FHandle, SW_SHOWNORMAL);
  ::SetFocus(Button1);
}

void TfrmHVSave::Button1Click(HWND) {
  if (!DirBrowseDialog1->Execute() || !FHandle) return;
  // The dialog gives a name in place of a path for an item without one (a computer, a
  // network place) and cuts a long path short; either would be resolved against the
  // current folder, and so name another folder or none.
  if (!DirBrowseDialog1->DirNameIsPath()) throw Exception(kNotAFolderMessage);
  const std::string folder = Narrow(DirBrowseDialog1->DirName());
  const bool compress = ::SendMessageW(chkCompress, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const TRunCheck check =
      CheckRun(folder, {compress, false}, [this](const std::string& path) { return TDriveCheck(sopt->CheckDrive(path)); });
  if (!check.MayRun()) throw Exception(WindowRefusalText(check));
  // The tree is read before the warning, with the controls disabled as during a run.
  EnableControls(false);
  FPlanFolder = folder;
  FPlanCompress = compress;
  FPlanNotes = check.Notes;
  sopt->Plan(RunPath(folder), compress);
}

void TfrmHVSave::soptPlanned(TComponent*) {
  // Asked from the window's own message, after this handler has returned: the reading's
  // worker is not kept waiting while the warning is open.
  ::PostMessageW(FHandle, kAskWarningMessage, 0, 0);
}

void TfrmHVSave::AskAndApply() {
  if (!sopt || !sopt->HasPlan()) {
    EnableControls(true);
    return;
  }
  std::wstring after = ControlLines(PreviewLine(sopt->PlanSummary(), FPlanCompress, NumberSeparators()));
  for (const std::string& note : FPlanNotes) after += L"\r\n\r\n" + ControlLines(note);
  if (WarningYesNo(FHandle, ControlLines(kWarningText), Widen(FPlanFolder), after) != TModalResult::Yes) {
    if (sopt) sopt->DiscardPlan();
    if (FHandle) EnableControls(true);
    return;
  }
  if (!FHandle || !sopt) return;
  // The same path and option as planned: the run applies the plan just shown.
  sopt->Optimize(RunPath(FPlanFolder), FPlanCompress);
}

void TfrmHVSave::EnableControls(bool enabled) {
  ::EnableWindow(chkCompress, enabled ? TRUE : FALSE);
  ::EnableWindow(Button1, enabled ? TRUE : FALSE);
  ::EnableWindow(btnRestore, enabled ? TRUE : FALSE);
  // The button had the focus when it was disabled, and the window lost it with it (no
  // control has it, or the window itself took it back from a box): the keyboard finds it
  // there again.
  const HWND focus = ::GetFocus();
  if (enabled && (!focus || focus == FHandle) && ::GetActiveWindow() == FHandle) ::SetFocus(Button1);
}

void TfrmHVSave::soptProgress(TComponent*, int32_t FilesProcessed, int32_t TotalFiles) {
  // Minimum, maximum and position, each set on its own as the progress bar's properties
  // are, in that order.
  const LPARAM maximum = ::SendMessageW(pbProgress, PBM_GETRANGE, FALSE, 0);
  ::SendMessageW(pbProgress, PBM_SETRANGE32, 0, maximum);
  const WPARAM minimum = static_cast<WPARAM>(::SendMessageW(pbProgress, PBM_GETRANGE, TRUE, 0));
  ::SendMessageW(pbProgress, PBM_SETRANGE32, minimum, TotalFiles);
  ::SendMessageW(pbProgress, PBM_SETPOS, static_cast<WPARAM>(FilesProcessed), 0);
}

void TfrmHVSave::soptCompleted(TComponent*) {
  ShowReport(RunReportLines(*sopt, FDecimalSeparator));
  EnableControls(true);
}

void TfrmHVSave::ShowReport(const std::vector<std::string>& lines) {
  ::SetWindowTextW(mmoStatus, L"");
  for (const std::string& line : lines) {
    const int end = ::GetWindowTextLengthW(mmoStatus);
    ::SendMessageW(mmoStatus, EM_SETSEL, end, end);
    const std::wstring text = Widen(line) + L"\r\n";
    ::SendMessageW(mmoStatus, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Straight to the text box, as the keyboard would: the caret climbs from the empty
  // last line to the first, and the top of the report comes into view.
  const auto procedure = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(mmoStatus, GCLP_WNDPROC));
  for (size_t i = 0; i < lines.size(); ++i) {
    ::CallWindowProcW(procedure, mmoStatus, WM_KEYDOWN, VK_UP, 0);
    ::CallWindowProcW(procedure, mmoStatus, WM_KEYUP, VK_UP, 0);
  }
}

void TfrmHVSave::ReadDecimalSeparator() {
  FDecimalSeparator = DecimalSeparatorFrom(UserNumberSeparators().Decimal);
}

TNumberSeparators TfrmHVSave::NumberSeparators() const {
  return {UserNumberSeparators().Thousands, FDecimalSeparator};
}

void TfrmHVSave::ShowAbout() {
  const std::wstring text = std::wstring(kCaption) + L"\r\nVersion " + Widen(HV_VERSION_TEXT);
  const std::wstring caption = L"About " + FApplication.Title();
  ::MessageBoxW(FHandle, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
}

LRESULT TfrmHVSave::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) {
        HandleControlEvent(FApplication, [this] { Button1Click(Button1); });
        return 0;
      }
      if (LOWORD(wParam) == kRestoreId && HIWORD(wParam) == BN_CLICKED) {
        HandleControlEvent(FApplication, [this] { btnRestoreClick(btnRestore); });
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // The read-only text box stands on the button-face colour, as the window does.
      if (reinterpret_cast<HWND>(lParam) == mmoStatus) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_CLOSE:
      // Disabled, the window has a box open (the folder dialog, the warning, an error
      // box): that is answered first, so the road of Button1Click is never cut under it.
      if (!::IsWindowEnabled(FHandle)) return 0;
      break;
    case kAskWarningMessage:
      HandleControlEvent(FApplication, [this] { AskAndApply(); });
      return 0;
    case WM_SETTINGCHANGE:
      ReadDecimalSeparator();
      break;
    case WM_DPICHANGED: {
      FDpi = HIWORD(wParam);
      ApplyLayout();
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(FHandle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kAboutCommand) {
        ShowAbout();
        return 0;
      }
      // Minimised with the application: the task bar's button is the application's.
      if ((wParam & 0xFFF0) == SC_MINIMIZE && FApplication.MainWindow() == FHandle) {
        FApplication.Minimize();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        FFocused = ::GetFocus();
      } else if (!HIWORD(wParam)) {
        const HWND focus = FFocused && ::IsChild(FHandle, FFocused) && ::IsWindowEnabled(FFocused) ? FFocused : Button1;
        ::SetFocus(focus);
        return 0;
      }
      break;
    case WM_DESTROY:
      // Stops a run in progress between two files and waits for it; nothing is left half
      // replaced; so does a restore. Then the program ends, when this is its main window.
      srestore.reset();
      sopt.reset();
      if (FApplication.MainWindow() == FHandle) ::PostQuitMessage(0);
      break;
    default:
      break;
  }
  return DefaultMessage(msg, wParam, lParam);
}

}  // namespace hv
