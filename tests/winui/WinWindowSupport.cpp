/*
 * Answers the dialogs a test opens and records what they and the progress bar show. A modal dialog
 * blocks the test's own code, so a timer on a message-only window, served by the dialog's message
 * loop, looks for new dialogs on the current thread, records each and then runs the next prepared
 * answer on it. The answerer must therefore exist, on the same thread, before the dialog opens.
 * The progress recorder subclasses the bar and notes each change together with the state of two
 * controls.
 */
#include "tests/winui/WinWindowSupport.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>

#include "platform/notifywindow.h"

namespace hvtest {

namespace {

constexpr wchar_t kTimerClass[] = L"HVTestDialogAnswerer";
constexpr UINT_PTR kTimerId = 1;

bool IsDialog(HWND window) {
  wchar_t cls[16] = {};
  ::GetClassNameW(window, cls, 16);
  // The system's window class for dialogs.
  return std::wstring(cls) == L"#32770";
}

TDialogSeen Record(HWND dialog, HWND mainWindow) {
  TDialogSeen seen;
  seen.Handle = dialog;
  seen.Caption = TextOf(dialog);
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    seen.Controls.emplace_back(::GetDlgCtrlID(child), TextOf(child));
    wchar_t cls[16] = {};
    ::GetClassNameW(child, cls, 16);
    // Controls are walked in z-order and the first icon found is kept.
    if (!seen.Icon && ::lstrcmpiW(cls, L"Static") == 0 &&
        (::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      seen.Icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
  }
  const HWND focus = ::GetFocus();
  seen.FocusedId = focus && ::IsChild(dialog, focus) ? ::GetDlgCtrlID(focus) : 0;
  const LRESULT defaultId = ::SendMessageW(dialog, DM_GETDEFID, 0, 0);
  // The low word is an id only when the high word says there is a default button.
  seen.DefaultId = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : 0;
  if (const HWND owner = ::GetWindow(dialog, GW_OWNER)) seen.OwnerEnabled = ::IsWindowEnabled(owner) != FALSE;
  if (mainWindow) seen.MainEnabled = ::IsWindowEnabled(mainWindow) != FALSE;
  return seen;
}

}  // namespace

// An absent control gives a marker such as "<no control 7>", so that a failed comparison names the
// id.
std::wstring TDialogSeen::Text(int id) const {
  for (const auto& [controlId, text] : Controls)
    if (controlId == id) return text;
  return L"<no control " + std::to_wstring(id) + L">";
}

TAnswer ClickButton(int id) {
  return [id](HWND dialog) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); };
}

TAnswer PressEscape() {
  // Posted, not sent, so that the key passes through the dialog's message loop, which turns it
  // into the button's command.
  return [](HWND dialog) {
    const HWND focus = ::GetFocus();
    ::PostMessageW(focus && ::IsChild(dialog, focus) ? focus : dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  };
}

TAnswer PressEnter() {
  return [](HWND dialog) {
    const HWND focus = ::GetFocus();
    ::PostMessageW(focus && ::IsChild(dialog, focus) ? focus : dialog, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  };
}

TAnswer CloseBox() {
  return [](HWND dialog) { ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); };
}

TDialogAnswerer::TDialogAnswerer(HWND mainWindow, std::vector<TAnswer> answers)
    : FMainWindow(mainWindow), FAnswers(std::move(answers)) {
  // Look takes answers from the back: given {A, B}, the list is stored as {B, A} and A is used
  // first.
  std::reverse(FAnswers.begin(), FAnswers.end());
  CreateBound({kTimerClass}, {0, L"", 0, 0, 0, 0, 0, HWND_MESSAGE});
  ::SetTimer(FHandle, kTimerId, 25, nullptr);
}

TDialogAnswerer::~TDialogAnswerer() { ::KillTimer(FHandle, kTimerId); }

LRESULT TDialogAnswerer::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    Look();
    return 0;
  }
  return DefaultMessage(msg, wParam, lParam);
}

void TDialogAnswerer::Look() {
  // Windows may reuse a destroyed window's handle; left in the list, it would make a new dialog
  // look answered.
  std::erase_if(FAnswered, [](HWND dialog) { return !::IsWindow(dialog); });
  std::vector<HWND> dialogs;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        // A dialog disabled behind another one is passed over until it is enabled again.
        if (IsDialog(window) && ::IsWindowVisible(window) && ::IsWindowEnabled(window))
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialogs));
  for (HWND dialog : dialogs) {
    if (std::find(FAnswered.begin(), FAnswered.end(), dialog) != FAnswered.end()) continue;
    // Marked before the answer runs: an answer that opens a further dialog lets the timer call
    // Look again inside this call.
    FAnswered.push_back(dialog);
    FSeen.push_back(Record(dialog, FMainWindow));
    // With no answer left the dialog is cancelled, so an unexpected one does not hang the test; it
    // still counts as seen.
    if (FAnswers.empty()) {
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      continue;
    }
    // Taken off the list before it runs, so that a nested Look gets the following answer.
    const TAnswer answer = std::move(FAnswers.back());
    FAnswers.pop_back();
    answer(dialog);
  }
}

TProgressRecorder::TProgressRecorder(hv::TfrmHVSave& window, std::function<void(const TProgressStep&)> onStep)
    : FWindow(window), FOnStep(std::move(onStep)) {
  ::SetWindowSubclass(window.pbProgress, &TProgressRecorder::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

TProgressRecorder::~TProgressRecorder() {
  // The bar may already have been destroyed with its window.
  if (::IsWindow(FWindow.pbProgress)) ::RemoveWindowSubclass(FWindow.pbProgress, &TProgressRecorder::SubclassProc, 1);
}

LRESULT CALLBACK TProgressRecorder::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                 DWORD_PTR data) {
  // The bar handles the message first, so FOnStep finds it already changed.
  const LRESULT result = ::DefSubclassProc(hwnd, msg, wParam, lParam);
  if (msg == PBM_SETRANGE32 || msg == PBM_SETPOS || msg == PBM_SETRANGE || msg == PBM_DELTAPOS || msg == PBM_STEPIT) {
    auto& self = *reinterpret_cast<TProgressRecorder*>(data);
    const TProgressStep step{msg, wParam, lParam, ::IsWindowEnabled(self.FWindow.Button1) != FALSE,
                             ::IsWindowEnabled(self.FWindow.chkCompress) != FALSE};
    self.FSteps.push_back(step);
    if (self.FOnStep) self.FOnStep(step);
  }
  return result;
}

bool PumpUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    // Gives up after a minute; each wait is limited to 50 ms so that the condition and the
    // deadline are checked even when no message comes.
    if (std::chrono::steady_clock::now() > until) return false;
    hv::WaitAndProcessMessages(std::chrono::milliseconds(50));
  }
  return true;
}

std::wstring TextOf(HWND window) {
  // One more for the terminating null; the text is then cut to the length really copied, as the
  // length reported beforehand can be too large.
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

RECT PlaceInParent(HWND control) {
  RECT place{};
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

}  // namespace hvtest
