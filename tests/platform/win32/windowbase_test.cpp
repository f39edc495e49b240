// The window base over real windows of the test's thread: which messages reach the object,
// and that the object and its window never outlive each other's knowledge.
#include "platform/win32/windowbase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records every message its window hands it. A message-only window: the self-test runs
// this suite where no window can be shown.
class TRecordingWindow : public hv::TWindowBase<TRecordingWindow> {
public:
  TRecordingWindow() { Created = CreateBound({L"HVTestRecordingWindow"}, {0, L"", 0, 0, 0, 0, 0, HWND_MESSAGE}); }
  HWND Handle() const { return FHandle; }
  HWND ForgetWindow() { return Unbind(); }
  bool Seen(UINT msg) const {
    for (const UINT seen : Messages)
      if (seen == msg) return true;
    return false;
  }

  bool Created = false;
  std::vector<UINT> Messages;

private:
  friend class hv::TWindowBase<TRecordingWindow>;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    Messages.push_back(msg);
    return DefaultMessage(msg, wParam, lParam);
  }
};

constexpr UINT kProbe = WM_USER + 7;

TEST(WindowBase, TheObjectHasItsMessagesFromCreationOnAndItsWindowGoesWithIt) {
  HWND window = nullptr;
  {
    TRecordingWindow recorder;
    ASSERT_TRUE(recorder.Created);
    window = recorder.Handle();
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_EQ(recorder.Messages.front(), static_cast<UINT>(WM_NCCREATE));
    EXPECT_TRUE(recorder.Seen(WM_CREATE));
    ::SendMessageW(window, kProbe, 0, 0);
    EXPECT_EQ(recorder.Messages.back(), kProbe);
  }
  EXPECT_FALSE(::IsWindow(window));
}

// Destroyed by another hand (its owner, the system), the window leaves the object knowing
// it is gone: no later call of the object reaches a window handle the system may have
// given to another window.
TEST(WindowBase, AWindowDestroyedFromOutsideLeavesItsObjectWithoutAWindow) {
  TRecordingWindow recorder;
  ASSERT_TRUE(recorder.Created);
  const HWND window = recorder.Handle();
  ::DestroyWindow(window);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(recorder.Handle(), nullptr);
  EXPECT_TRUE(recorder.Seen(WM_DESTROY));
}

TEST(WindowBase, AfterUnbindTheWindowsMessagesReachTheObjectNoMore) {
  TRecordingWindow recorder;
  ASSERT_TRUE(recorder.Created);
  const HWND window = recorder.ForgetWindow();
  ASSERT_TRUE(::IsWindow(window));
  EXPECT_EQ(recorder.Handle(), nullptr);
  const size_t before = recorder.Messages.size();
  ::SendMessageW(window, kProbe, 0, 0);
  ::DestroyWindow(window);
  EXPECT_EQ(recorder.Messages.size(), before);
}

TEST(WindowBase, AFontOwnerDeletesItsFontOnReplacementAndAtItsEnd) {
  const auto makeFont = [] {
    return ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  };
  const HFONT first = makeFont();
  const HFONT second = makeFont();
  {
    hv::TOwnedFont font(first);
    EXPECT_EQ(::GetObjectType(first), static_cast<DWORD>(OBJ_FONT));
    font.Reset(second);
    EXPECT_EQ(::GetObjectType(first), 0u);
    hv::TOwnedFont moved(std::move(font));
    EXPECT_FALSE(font);
    EXPECT_EQ(moved.Get(), second);
    EXPECT_EQ(::GetObjectType(second), static_cast<DWORD>(OBJ_FONT));
  }
  EXPECT_EQ(::GetObjectType(second), 0u);
}

}  // namespace
