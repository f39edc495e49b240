// The warning box on its own: its answers, its layout and its font.
//
// The Qt suite's WarningBox.ShowsTheWarningAndTakesEachAnswer (tests/ui/MainWindow_test.cpp)
// is TakesEachAnswer and IsCentredWithTheIconLeftOfTheTextAndTheButtonsCentredBelow here;
// its Alt+Y row has none here, as the system's dialog manager gives the buttons their
// mnemonics. Of this suite alone:
// - KeysTypedBeforeItShowedDoNotAnswerIt: under Qt's offscreen platform keys reach a
//   widget only as the test sends them to it; there is no queue of keys typed earlier.
// - KeepsItsWidthForALongFolder: on Qt, WindowRun.WarningNamesTheChosenFolder has the
//   long folder, cut in its middle.
#include "tests/winui/WinWindowFixture.h"

#include <cstdlib>

#include "platform/win32/widepath.h"
#include "winui/WarningBox.h"

namespace {

using hvtest::TDialogAnswerer;

class WarningBox : public hvtest::TWindowFixture {};

const std::wstring kText = L"First line of the question.\r\nSecond line.\r\nThird line?";

TEST_F(WarningBox, TakesEachAnswer) {
  const struct {
    const char* Name;
    hvtest::TAnswer Answer;
    hv::TModalResult Result;
  } cases[] = {
      {"Yes", hvtest::ClickButton(IDYES), hv::TModalResult::Yes},
      {"Enter", hvtest::PressEnter(), hv::TModalResult::Yes},
      {"No", hvtest::ClickButton(IDNO), hv::TModalResult::No},
      {"Escape", hvtest::PressEscape(), hv::TModalResult::No},
      {"close box", hvtest::CloseBox(), hv::TModalResult::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDialogAnswerer answerer(Window->Handle(), {c.Answer});
    EXPECT_EQ(hv::WarningYesNo(Window->Handle(), kText, L"C:\\Games\\Saves"), c.Result);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_FALSE(answerer.Seen()[0].OwnerEnabled);
    EXPECT_TRUE(::IsWindowEnabled(Window->Handle()));
  }
}

// Enter pressed twice to close the folder dialog: the second press, typed before the
// warning showed, does not answer it.
TEST_F(WarningBox, KeysTypedBeforeItShowedDoNotAnswerIt) {
  ::SetForegroundWindow(Window->Handle());
  INPUT keys[2] = {};
  keys[0].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = VK_RETURN;
  keys[1] = keys[0];
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(::SendInput(2, keys, sizeof(INPUT)), 2u);
  TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDNO)});
  EXPECT_EQ(hv::WarningYesNo(Window->Handle(), kText, L"C:\\Games\\Saves"), hv::TModalResult::No);
  EXPECT_EQ(answerer.Seen().size(), 1u);
}

struct TBoxLayout {
  RECT Outer{}, Client{}, Icon{}, Text{}, Folder{}, After{}, Yes{}, No{};
  bool HasIcon = false;
  std::wstring FaceName;
};

RECT ClientPlace(HWND dialog, int id) { return hvtest::PlaceInParent(::GetDlgItem(dialog, id)); }

TBoxLayout LayoutOf(const std::wstring& folder, HWND owner, const std::wstring& after = {}) {
  TBoxLayout layout;
  TDialogAnswerer answerer(owner, {[&layout](HWND dialog) {
                             ::GetWindowRect(dialog, &layout.Outer);
                             ::GetClientRect(dialog, &layout.Client);
                             layout.Icon = ClientPlace(dialog, 102);
                             layout.Text = ClientPlace(dialog, 100);
                             layout.Folder = ClientPlace(dialog, 101);
                             if (::GetDlgItem(dialog, 103)) layout.After = ClientPlace(dialog, 103);
                             layout.Yes = ClientPlace(dialog, IDYES);
                             layout.No = ClientPlace(dialog, IDNO);
                             layout.HasIcon = ::SendDlgItemMessageW(dialog, 102, STM_GETICON, 0, 0) != 0;
                             LOGFONTW font{};
                             ::GetObjectW(reinterpret_cast<HFONT>(::SendDlgItemMessageW(dialog, 100, WM_GETFONT, 0, 0)),
                                          sizeof(font), &font);
                             layout.FaceName = font.lfFaceName;
                             ::SendMessageW(::GetDlgItem(dialog, IDNO), BM_CLICK, 0, 0);
                           }});
  hv::WarningYesNo(owner, kText, folder, after);
  return layout;
}

TEST_F(WarningBox, IsCentredWithTheIconLeftOfTheTextAndTheButtonsCentredBelow) {
  const TBoxLayout box =
      LayoutOf(L"C:\\Games\\Saves", Window->Handle(), L"3 of 5 files are copies of others; about 1.00 MB will be freed.");
  EXPECT_LE(std::abs((box.Outer.left + box.Outer.right) / 2 - ::GetSystemMetrics(SM_CXSCREEN) / 2), 1);
  EXPECT_LE(std::abs((box.Outer.top + box.Outer.bottom) / 2 - ::GetSystemMetrics(SM_CYSCREEN) / 2), 1);
  EXPECT_TRUE(box.HasIcon);
  EXPECT_LT(box.Icon.right, box.Text.left);
  EXPECT_EQ(box.Folder.left, box.Text.left);
  EXPECT_GT(box.Folder.top, box.Text.bottom) << "an empty line between them";
  EXPECT_EQ(box.After.left, box.Text.left);
  EXPECT_GT(box.After.top, box.Folder.bottom) << "an empty line between them";
  EXPECT_GT(box.After.right, box.After.left);
  EXPECT_GT(box.Yes.top, box.After.bottom);
  EXPECT_EQ(box.Yes.top, box.No.top);
  EXPECT_LT(box.Yes.right, box.No.left);
  EXPECT_LE(std::abs((box.Yes.left + box.No.right) / 2 - box.Client.right / 2), 1);
  EXPECT_LE(box.Text.right - box.Text.left, ::GetSystemMetrics(SM_CXSCREEN) / 2);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  EXPECT_EQ(box.FaceName, metrics.lfMessageFont.lfFaceName);
}

// A folder wider than half the screen is shortened in its middle, on its one line; the
// three lines are wrapped at half the screen's width.
TEST_F(WarningBox, KeepsItsWidthForALongFolder) {
  const std::wstring longFolder = L"C:\\" + std::wstring(600, L'x') + L"\\Saves";
  const TBoxLayout box = LayoutOf(longFolder, Window->Handle());
  const int halfScreen = ::GetSystemMetrics(SM_CXSCREEN) / 2;
  EXPECT_LE(box.Folder.right - box.Folder.left, halfScreen);
  EXPECT_LT(box.Outer.right - box.Outer.left, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GE(box.Outer.left, 0);
}

TEST(WarningBoxLine, ReplacesWhatWouldBreakTheLine) {
  EXPECT_EQ(hv::WarningBoxLine(L"C:\\Saves\\a\tb\nc\u2028d\u0085e"), L"C:\\Saves\\a\uFFFDb\uFFFDc\uFFFDd\uFFFDe");
  EXPECT_EQ(hv::WarningBoxLine(L"C:\\Jeux\\\u00E9t\u00E9 & co"), L"C:\\Jeux\\\u00E9t\u00E9 & co");
}

}  // namespace
