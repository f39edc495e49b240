// The main window as its layout makes it: places scaled to the dots per inch, texts, the
// controls' settings and tab order, colours, the tool tip, the system menu's "About"
// entry and the report's decimal separator.
//
// A behaviour that the Qt window's suite (tests/ui/MainWindow_test.cpp) tests too has the
// same test name there. Of this suite alone:
// - AChangeOfDotsPerInchScalesTheLayoutAndTheFont: Qt scales a window to its screen
//   itself; its layout is in device-independent pixels.
// - ControlsKeepTheirPlacesWhenTheWindowIsResized and TheCheckBoxAloneHasTheHint: parts
//   of ControlsStandWhereTheLayoutPutsThem and ControlsStartWithTheirStoredSettings there.
// - TheSystemMenusAboutEntryShowsTheVersion: the Qt window's menu is the window manager's.
// - SeparatorIsReadAgainWhenTheLocaleChanges: in the Qt report's suite (WindowReport).
// - ApplicationWindow: the Qt window is its own entry on the task bar.
// Of the Qt suite alone:
// - PlacedAtTheCentreOnceAndThenLeftWhereTheUserPutsIt: there a window manager answers
//   each placement later and may move the window again; here Show places it once, and
//   ControlsStandWhereTheLayoutPutsThem checks the centre.
// - FolderDialogOpensOnTheHomeFolder: the Win32 dialog opens on the Saved Games folder,
//   in its own suite (DirBrowseDialog.WithoutAStartDirTheSavedGamesFolderIsSelected).
#include "tests/winui/WinWindowFixture.h"

#include <commctrl.h>

#include <cstdlib>

#include "base/exception.h"
#include "engine/reportformat.h"
#include "engine/windowlayout.h"
#include "platform/win32/widepath.h"

namespace {

using hvtest::PlaceInParent;
using hvtest::TextOf;

class MainWindow : public hvtest::TWindowFixture {};

int Scaled(int pixels, UINT dpi) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }

LONG_PTR StyleOf(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }

TEST_F(MainWindow, ControlsStandWhereTheLayoutPutsThem) {
  const UINT dpi = Window->Dpi();
  EXPECT_EQ(dpi, ::GetDpiForWindow(Window->Handle()));
  const struct {
    HWND Control;
    const wchar_t* Name;
    hv::TPlace Place;  // at 96 dots per inch
  } cases[] = {
      {Window->Button1, L"Button1", hv::kButton1Place},
      {Window->pbProgress, L"pbProgress", hv::kProgressPlace},
      {Window->mmoStatus, L"mmoStatus", hv::kStatusPlace},
      {Window->chkCompress, L"chkCompress", hv::kCompressPlace},
      {Window->btnRestore, L"btnRestore", hv::kRestorePlace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hv::Narrow(c.Name));
    const RECT place = PlaceInParent(c.Control);
    EXPECT_EQ(place.left, Scaled(c.Place.Left, dpi));
    EXPECT_EQ(place.top, Scaled(c.Place.Top, dpi));
    EXPECT_EQ(place.right - place.left, Scaled(c.Place.Width, dpi));
    EXPECT_EQ(place.bottom - place.top, Scaled(c.Place.Height, dpi));
  }
  RECT outer{};
  ::GetWindowRect(Window->Handle(), &outer);
  EXPECT_EQ(outer.right - outer.left, Scaled(hv::kWindowPlace.Width, dpi));
  EXPECT_EQ(outer.bottom - outer.top, Scaled(hv::kWindowPlace.Height, dpi));
  // Shown at the screen's centre.
  EXPECT_LE(std::abs((outer.left + outer.right) / 2 - ::GetSystemMetrics(SM_CXSCREEN) / 2), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - ::GetSystemMetrics(SM_CYSCREEN) / 2), 1);
}

// Moved to a monitor of another scale, the window lays itself out afresh for it.
TEST_F(MainWindow, AChangeOfDotsPerInchScalesTheLayoutAndTheFont) {
  // (Wider than the test's screen, a window is cut to it: 144 is the largest that fits.)
  for (const UINT dpi : {120u, 144u, 96u}) {
    SCOPED_TRACE(dpi);
    RECT suggested{10, 10, 10 + Scaled(hv::kWindowPlace.Width, dpi), 10 + Scaled(hv::kWindowPlace.Height, dpi)};
    ::SendMessageW(Window->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(Window->Dpi(), dpi);
    const RECT status = PlaceInParent(Window->mmoStatus);
    EXPECT_EQ(status.left, Scaled(96, dpi));
    EXPECT_EQ(status.top, Scaled(32, dpi));
    EXPECT_EQ(status.right - status.left, Scaled(hv::kStatusPlace.Width, dpi));
    EXPECT_EQ(status.bottom - status.top, Scaled(89, dpi));
    RECT outer{};
    ::GetWindowRect(Window->Handle(), &outer);
    EXPECT_EQ(outer.right - outer.left, Scaled(hv::kWindowPlace.Width, dpi));
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Window->Button1, WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_LE(-font.lfHeight, Scaled(11, dpi));
    EXPECT_GE(-font.lfHeight, Scaled(8, dpi));
  }
}

TEST_F(MainWindow, ControlsKeepTheirPlacesWhenTheWindowIsResized) {
  const RECT before = PlaceInParent(Window->mmoStatus);
  const RECT checkBefore = PlaceInParent(Window->chkCompress);
  for (const SIZE size : {SIZE{900, 400}, SIZE{300, 120}}) {
    ::SetWindowPos(Window->Handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    const RECT after = PlaceInParent(Window->mmoStatus);
    const RECT checkAfter = PlaceInParent(Window->chkCompress);
    EXPECT_TRUE(::EqualRect(&before, &after));
    EXPECT_TRUE(::EqualRect(&checkBefore, &checkAfter));
  }
}

TEST_F(MainWindow, ControlsStartWithTheirStoredSettings) {
  EXPECT_EQ(TextOf(Window->Handle()), L"HV Save Game Space Optimization");
  const LONG_PTR frame = StyleOf(Window->Handle());
  for (const LONG_PTR bit : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_CAPTION})
    EXPECT_EQ(frame & bit, bit);
  EXPECT_EQ(::GetWindow(Window->Handle(), GW_OWNER), Application->Handle());
  // The program's icon, on the window and on the application's (the task bar's) window.
  const HICON icon = reinterpret_cast<HICON>(::GetClassLongPtrW(Window->Handle(), GCLP_HICON));
  EXPECT_NE(icon, nullptr);
  EXPECT_NE(icon, ::LoadIconW(nullptr, IDI_APPLICATION));
  EXPECT_NE(::SendMessageW(Application->Handle(), WM_GETICON, ICON_BIG, 0), 0);

  EXPECT_EQ(TextOf(Window->Button1), L"Select Folder");
  EXPECT_EQ(TextOf(Window->chkCompress), L"Compress");
  EXPECT_EQ(TextOf(Window->btnRestore), L"Restore...");
  EXPECT_EQ(::SendMessageW(Window->chkCompress, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(TextOf(Window->mmoStatus), L"");
  EXPECT_EQ(::SendMessageW(Window->pbProgress, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(::SendMessageW(Window->pbProgress, PBM_GETRANGE, FALSE, 0), 100);

  // The report box: several lines, read-only, no word wrap (lines scroll sideways), no
  // scroll bars.
  const LONG_PTR status = StyleOf(Window->mmoStatus);
  EXPECT_EQ(status & ES_MULTILINE, ES_MULTILINE);
  EXPECT_EQ(status & ES_READONLY, ES_READONLY);
  EXPECT_EQ(status & ES_AUTOHSCROLL, ES_AUTOHSCROLL);
  EXPECT_EQ(status & (WS_HSCROLL | WS_VSCROLL), 0);

  // One font for all: the font mapper's answer to "MS Sans Serif", 11 pixels at 96 dots
  // per inch (smaller only where its substitute would cut a text).
  for (HWND control : {Window->Button1, Window->mmoStatus, Window->chkCompress, Window->btnRestore}) {
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"MS Sans Serif");
    EXPECT_LE(-font.lfHeight, Scaled(11, Window->Dpi()));
    EXPECT_GE(-font.lfHeight, Scaled(8, Window->Dpi()));
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  }
}

// The captions are whole in their controls with the font the window chose.
TEST_F(MainWindow, FontShowsEveryTextWhole) {
  const HDC dc = ::GetDC(Window->Handle());
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(Window->Button1, WM_GETFONT, 0, 0)));
  const auto width = [dc](const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  const RECT button = PlaceInParent(Window->Button1);
  const RECT check = PlaceInParent(Window->chkCompress);
  EXPECT_LT(width(L"Select Folder"), button.right - button.left - 4 * ::GetSystemMetrics(SM_CXEDGE));
  EXPECT_LT(width(L"Compress") + Scaled(13, Window->Dpi()), check.right - check.left);
  const RECT restore = PlaceInParent(Window->btnRestore);
  EXPECT_LT(width(L"Restore..."), restore.right - restore.left - 4 * ::GetSystemMetrics(SM_CXEDGE));
  ::SelectObject(dc, old);
  ::ReleaseDC(Window->Handle(), dc);
}

TEST_F(MainWindow, TabOrderFollowsTheLayout) {
  const HWND first = Window->Button1;
  const HWND second = ::GetNextDlgTabItem(Window->Handle(), first, FALSE);
  const HWND third = ::GetNextDlgTabItem(Window->Handle(), second, FALSE);
  const HWND fourth = ::GetNextDlgTabItem(Window->Handle(), third, FALSE);
  EXPECT_EQ(second, Window->mmoStatus);
  EXPECT_EQ(third, Window->chkCompress);
  EXPECT_EQ(fourth, Window->btnRestore);
  EXPECT_EQ(::GetNextDlgTabItem(Window->Handle(), fourth, FALSE), first);
  // Creation order is the tab order, the progress bar (which takes no focus) second.
  EXPECT_EQ(::GetWindow(Window->Button1, GW_HWNDNEXT), Window->pbProgress);
  EXPECT_EQ(::GetWindow(Window->pbProgress, GW_HWNDNEXT), Window->mmoStatus);
  EXPECT_EQ(::GetWindow(Window->mmoStatus, GW_HWNDNEXT), Window->chkCompress);
  EXPECT_EQ(::GetWindow(Window->chkCompress, GW_HWNDNEXT), Window->btnRestore);
  EXPECT_EQ(::GetFocus(), Window->Button1);
}

// Tab and Shift+Tab typed on the keyboard, through the application's own message loop:
// the focus goes round every control both ways, and leaves the report box.
TEST_F(MainWindow, TabAndShiftTabGoRoundEveryControlBothWays) {
  Application->SetMainWindow(Window->Handle());
  ::SetForegroundWindow(Window->Handle());
  ::SetFocus(Window->Button1);
  const auto press = [&](bool shift, HWND expected) {
    std::vector<INPUT> keys;
    const auto key = [&](WORD vk, bool up) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = vk;
      input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      keys.push_back(input);
    };
    if (shift) key(VK_SHIFT, false);
    key(VK_TAB, false);
    key(VK_TAB, true);
    if (shift) key(VK_SHIFT, true);
    ASSERT_EQ(::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
    // Application.Run until the focus is where the key sends it, or a deadline.
    static HWND sExpected;
    static std::chrono::steady_clock::time_point sDeadline;
    sExpected = expected;
    sDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
      if (::GetFocus() == sExpected || std::chrono::steady_clock::now() > sDeadline) ::PostQuitMessage(0);
    });
    Application->Run();
    ::KillTimer(nullptr, timer);
    EXPECT_EQ(::GetFocus(), expected) << "the focus 20 s after " << (shift ? "Shift+Tab" : "Tab");
  };
  const HWND order[] = {Window->Button1, Window->mmoStatus, Window->chkCompress, Window->btnRestore};
  constexpr int n = static_cast<int>(std::size(order));
  for (int i = 1; i <= n; ++i) press(false, order[i % n]);
  for (int i = n - 1; i >= 0; --i) press(true, order[i]);
  EXPECT_EQ(::GetFocus(), Window->Button1);
}

TEST_F(MainWindow, TextBoxIsOnTheButtonFaceColour) {
  const HDC dc = ::GetDC(Window->mmoStatus);
  const LRESULT brush = ::SendMessageW(Window->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(Window->mmoStatus));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), ::GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(::GetBkColor(dc), ::GetSysColor(COLOR_BTNFACE));
  ::ReleaseDC(Window->mmoStatus, dc);
  // What the screen shows inside the box's edge.
  ::UpdateWindow(Window->mmoStatus);
  const HDC screen = ::GetDC(Window->mmoStatus);
  EXPECT_EQ(::GetPixel(screen, 10, 10), ::GetSysColor(COLOR_BTNFACE));
  ::ReleaseDC(Window->mmoStatus, screen);
}

TEST_F(MainWindow, TheCheckBoxAloneHasTheHint) {
  const HWND tooltip = Window->Tooltip();
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(::SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
  wchar_t text[128] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.lpszText = text;
  ASSERT_TRUE(::SendMessageW(tooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(reinterpret_cast<HWND>(tool.uId), Window->chkCompress);
  EXPECT_EQ(std::wstring(text), L"Checked = unique files are NTFS compressed.");
}

TEST_F(MainWindow, TheSystemMenusAboutEntryShowsTheVersion) {
  wchar_t about[64] = {};
  ::GetMenuStringW(::GetSystemMenu(Window->Handle(), FALSE), hv::TfrmHVSave::kAboutCommand, about, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(about), L"&About...");
  hvtest::TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDOK)});
  ::SendMessageW(Window->Handle(), WM_SYSCOMMAND, hv::TfrmHVSave::kAboutCommand, 0);
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(answerer.Seen()[0].Caption, L"About " + Application->Title());
  EXPECT_EQ(answerer.Seen()[0].Text(0xFFFF),
            L"HV Save Game Space Optimization\r\nVersion " + hv::Widen(HV_TEST_VERSION_TEXT));
}

// The user locale's separator, read again when the system announces a change.
TEST_F(MainWindow, SeparatorIsReadAgainWhenTheLocaleChanges) {
  wchar_t saved[16] = {};
  ASSERT_GT(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, saved, 16), 0);
  EXPECT_EQ(Window->DecimalSeparator(), hv::DecimalSeparatorFrom(hv::Narrow(saved)));
  const struct {
    const wchar_t* Setting;
    char Separator;
  } cases[] = {{L",", ','}, {L".", '.'}, {L"::", '.'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(hv::Narrow(c.Setting));
    ASSERT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, c.Setting));
    ::SendMessageW(Window->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    EXPECT_EQ(Window->DecimalSeparator(), c.Separator);
  }
  ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved);
}

}  // namespace

namespace {

class ApplicationWindow : public hvtest::TWindowFixture {};

// An exception that leaves a control's handler: the application's error box shows it with
// the application's title, the error icon and one OK button, the window behind it
// disabled; then the window is enabled again, its controls as they were, and the handler's
// caller goes on. (A plain test, as the suite's other tests are.)
TEST(ApplicationErrors, ExceptionFromAHandlerIsShownAndTheLoopGoesOn) {
  hv::InitCommonControls();
  hv::TApplication application;
  hv::TfrmHVSave window(application);
  window.Show();
  ::EnableWindow(window.chkCompress, FALSE);
  hvtest::TDialogAnswerer answerer(window.Handle(), {hvtest::ClickButton(IDOK)});
  hv::HandleControlEvent(application, [] { throw hv::Exception("The save slot is locked"); });
  ASSERT_EQ(answerer.Seen().size(), 1u);
  const hvtest::TDialogSeen& box = answerer.Seen()[0];
  EXPECT_EQ(box.Caption, application.Title());
  EXPECT_EQ(box.Text(0xFFFF), L"The save slot is locked.");
  EXPECT_EQ(box.Icon, ::LoadIconW(nullptr, IDI_ERROR));
  int buttons = 0;
  for (const auto& [id, text] : box.Controls)
    if (id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO) ++buttons;
  EXPECT_EQ(buttons, 1);
  EXPECT_FALSE(box.MainEnabled);
  EXPECT_TRUE(::IsWindowEnabled(window.Handle()));
  EXPECT_TRUE(::IsWindowEnabled(window.Button1));
  EXPECT_FALSE(::IsWindowEnabled(window.chkCompress));  // disabled before the box, so still disabled
}

// The task bar's button is the application's window's: minimising the main window
// minimises it, restoring it brings the main window back, closing it closes the window.
TEST_F(ApplicationWindow, TheApplicationsWindowStandsForTheMainWindowOnTheTaskBar) {
  Application->SetMainWindow(Window->Handle());
  EXPECT_TRUE(::IsWindowVisible(Application->Handle()));
  EXPECT_EQ(::GetWindow(Application->Handle(), GW_OWNER), nullptr);
  EXPECT_EQ(::GetWindowLongPtrW(Application->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(TextOf(Application->Handle()), Application->Title());
  RECT area{};
  ::GetWindowRect(Application->Handle(), &area);
  EXPECT_EQ(area.right - area.left, 0);
  EXPECT_EQ(area.bottom - area.top, 0);

  ::SendMessageW(Window->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(::IsIconic(Application->Handle()));
  EXPECT_FALSE(::IsWindowVisible(Window->Handle()));
  ::SendMessageW(Application->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(::IsIconic(Application->Handle()));
  EXPECT_TRUE(::IsWindowVisible(Window->Handle()));

  const HWND window = Window->Handle();
  ::PostMessageW(Application->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(hvtest::PumpUntil([&] { return !::IsWindow(window); }));
}

}  // namespace
