/*
 * Shows a modal Yes/No warning whose size follows its texts. WarningYesNo puts the texts in a
 * TWarningBox on its stack and passes its address through an empty dialog template to WarningProc.
 * On WM_INITDIALOG, BuildBox measures the texts, creates the controls and resizes the window
 * around them. A button or the close box ends the dialog with an id, which WarningYesNo turns into
 * a TModalResult. The TWarningBox must outlive the controls, which draw with its font; it does,
 * because the dialog call returns only after the box has closed.
 */
#include "winui/WarningBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/windowbase.h"

namespace hv {

namespace {

constexpr int kTextId = 100;
constexpr int kFolderId = 101;
constexpr int kIconId = 102;
constexpr int kAfterId = 103;

// Owns the font as well as the texts: WM_SETFONT hands a control the handle, not a copy, so the
// font must live as long as the controls do.
struct TWarningBox {
  std::wstring Text;
  std::wstring Folder;
  std::wstring After;
  TOwnedFont Font;
};

// The box's measures follow its font, as a dialog's do: dialog units of the average
// character width (over the alphabet) and of the character height.
struct TDialogUnits {
  int X = 4;  // pixels for 4 horizontal units
  int Y = 8;  // pixels for 8 vertical units
  // MulDiv rounds to the nearest pixel: with X = 7, 50 units are 350 / 4 = 87.5, so 88 pixels.
  int H(int units) const { return ::MulDiv(units, X, 4); }
  int V(int units) const { return ::MulDiv(units, Y, 8); }
};

TDialogUnits UnitsOf(HDC dc) {
  static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  ::GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  // The 52 letters divided by 26 give twice the average width, and adding 1 before halving rounds
  // it: 338 pixels give 13, then 14 / 2 = 7. The lower limit of 1 keeps the units from becoming
  // zero if measuring fails and leaves the zeroed structures.
  return {std::max(1, static_cast<int>((size.cx / 26 + 1) / 2)), std::max(1, static_cast<int>(metrics.tmHeight))};
}

HWND AddControl(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style, int id, const RECT& place,
                HFONT font) {
  // For a child window the menu argument carries the control's id, which later arrives in
  // WM_COMMAND.
  const HWND control = ::CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                         place.right - place.left, place.bottom - place.top, dialog,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void BuildBox(HWND dialog, TWarningBox& box) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  box.Font.Reset(::CreateFontIndirectW(&metrics.lfMessageFont));

  const HDC dc = ::GetDC(dialog);
  const HFONT font = box.Font.Get();
  // Selected before anything is measured, since both the dialog units and the text rectangles
  // depend on the font in the device context.
  const HGDIOBJ oldFont = ::SelectObject(dc, font);
  const TDialogUnits units = UnitsOf(dc);
  const int wrapWidth = ::GetSystemMetrics(SM_CXSCREEN) / 2;
  // DT_CALCRECT draws nothing: the width going in is the wrapping limit, and the size the text
  // needs comes back in the same rectangle.
  RECT text{0, 0, wrapWidth, 0};
  ::DrawTextW(dc, box.Text.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  RECT folder{0, 0, 0, 0};
  ::DrawTextW(dc, box.Folder.c_str(), -1, &folder, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  RECT after{0, 0, wrapWidth, 0};
  // Without a third text the rectangle would keep its full wrapping width and stretch the box to
  // it, so its right edge is set to zero.
  if (!box.After.empty())
    ::DrawTextW(dc, box.After.c_str(), -1, &after, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  else
    after.right = 0;
  ::SelectObject(dc, oldFont);
  ::ReleaseDC(dialog, dc);
  // Measured on a single line, a long path can exceed the limit; it is capped here, and
  // SS_PATHELLIPSIS shortens what is drawn.
  folder.right = std::min<LONG>(folder.right, wrapWidth);

  const int margin = units.H(8);
  const int topMargin = units.V(8);
  const int spacing = units.H(10);
  const int lineSpacing = units.V(10);
  const int buttonWidth = units.H(50);
  const int buttonHeight = units.V(14);
  const int buttonSpacing = units.H(4);
  const int iconSize = ::GetSystemMetrics(SM_CXICON);

  const int textLeft = margin + iconSize + spacing;
  const int textWidth = std::max({text.right, folder.right, after.right});
  const int lineHeight = folder.bottom - folder.top;
  const RECT textPlace{textLeft, topMargin, textLeft + text.right, topMargin + text.bottom};
  const int folderTop = textPlace.bottom + lineHeight;  // after an empty line
  const RECT folderPlace{textLeft, folderTop, textLeft + folder.right, folderTop + folder.bottom};
  // With no third text its place has no height and no empty line before it, so the buttons follow
  // the folder line directly.
  const int afterTop = box.After.empty() ? folderPlace.bottom : folderPlace.bottom + lineHeight;
  const RECT afterPlace{textLeft, afterTop, textLeft + after.right, afterTop + after.bottom};
  // The buttons clear both the texts and the icon: with the texts ending at 40, a top margin of 16
  // and an icon of 32, they are placed from 48 plus lineSpacing.
  const int buttonsTop = std::max<int>(afterPlace.bottom, topMargin + iconSize) + lineSpacing;
  const int buttonsWidth = 2 * buttonWidth + buttonSpacing;
  // Short texts must not make the box narrower than its two buttons and their margins.
  const int clientWidth = std::max(textLeft + textWidth + margin, buttonsWidth + 2 * margin);
  const int clientHeight = buttonsTop + buttonHeight + topMargin;
  const int buttonsLeft = (clientWidth - buttonsWidth) / 2;

  const HWND icon = AddControl(dialog, L"STATIC", L"", SS_ICON, kIconId,
                               {margin, topMargin, margin + iconSize, topMargin + iconSize}, font);
  ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  AddControl(dialog, L"STATIC", box.Text, SS_LEFT | SS_NOPREFIX, kTextId, textPlace, font);
  // SS_NOPREFIX keeps an ampersand in a folder name visible instead of making it an underline, in
  // step with the DT_NOPREFIX used for measuring.
  AddControl(dialog, L"STATIC", box.Folder, SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, kFolderId, folderPlace, font);
  if (!box.After.empty()) AddControl(dialog, L"STATIC", box.After, SS_LEFT | SS_NOPREFIX, kAfterId, afterPlace, font);
  // Creation order is also the Tab order, so Yes comes before No.
  const HWND yes = AddControl(dialog, L"BUTTON", L"&Yes", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDYES,
                              {buttonsLeft, buttonsTop, buttonsLeft + buttonWidth, buttonsTop + buttonHeight}, font);
  const int noLeft = buttonsLeft + buttonWidth + buttonSpacing;
  AddControl(dialog, L"BUTTON", L"&No", BS_PUSHBUTTON | WS_TABSTOP, IDNO,
             {noLeft, buttonsTop, noLeft + buttonWidth, buttonsTop + buttonHeight}, font);
  ::SendMessageW(dialog, DM_SETDEFID, IDYES, 0);

  // The outer size for that client area, at the centre of the screen.
  RECT outer{0, 0, clientWidth, clientHeight};
  ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  ::SetWindowPos(dialog, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetFocus(yes);
}

INT_PTR CALLBACK WarningProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      BuildBox(dialog, *reinterpret_cast<TWarningBox*>(lParam));
      // Keys typed before the box showed (a second Enter meant for the folder dialog) are
      // not an answer: only what is pressed while it can be read answers it.
      MSG typedAhead;
      // The null window handle takes the key messages of all this thread's windows, not only those
      // for the dialog.
      while (::PeekMessageW(&typedAhead, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
      }
      return FALSE;  // the focus is set: on Yes
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDYES: ::EndDialog(dialog, IDYES); return TRUE;
        case IDNO:
        case IDCANCEL:  // Escape
          ::EndDialog(dialog, IDNO);
          return TRUE;
        default: break;
      }
      break;
    // Handled here because the default dialog procedure would turn it into an IDCANCEL command,
    // which the case above answers as No.
    case WM_CLOSE:
      ::EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

// A dialog template with no controls (they are made when it opens, to fit the text): the
// header, then no menu, the dialog class and the caption.
std::vector<WORD> EmptyTemplate(const wchar_t* caption) {
  static_assert(sizeof(DLGTEMPLATE) % sizeof(WORD) == 0);
  DLGTEMPLATE head{};
  head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // The words start as zeros and the header is copied over them; its control count stays 0.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
  std::memcpy(words.data(), &head, sizeof(head));
  // One zero word each for the menu (none) and the window class (the predefined dialog class).
  words.push_back(0);
  words.push_back(0);
  for (const wchar_t* c = caption; *c; ++c) words.push_back(static_cast<WORD>(*c));
  // Ends the caption and the template: without DS_SETFONT in the style, no font fields follow.
  words.push_back(0);
  return words;
}

}  // namespace

std::wstring WarningBoxLine(const std::wstring& folder) {
  std::wstring line = folder;
  // Replaced one for one, so the length stays the same. A tab counts as a control character; 0xa0,
  // the no-break space, is kept.
  for (wchar_t& c : line)
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) c = 0xfffd;
  return line;
}

TModalResult WarningYesNo(HWND owner, const std::wstring& text, const std::wstring& folder, const std::wstring& after) {
  // Only the folder is filtered; the other two texts keep their line breaks.
  TWarningBox box{text, WarningBoxLine(folder), after, {}};
  std::vector<WORD> dialog = EmptyTemplate(L"Warning");
  const INT_PTR answer =
      ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
                                WarningProc, reinterpret_cast<LPARAM>(&box));
  switch (answer) {
    case IDYES: return TModalResult::Yes;
    case IDNO: return TModalResult::No;
    // Takes the close box's IDCANCEL and also the 0 or -1 of a dialog that could not be opened, so
    // a failure does not count as Yes.
    default: return TModalResult::Cancel;
  }
}

}  // namespace hv
