#pragma once
// A fresh application object and main window, shown, for each test. Each suite derives
// a fixture of its own, named after the unit it tests.
#include "tests/winui/WinWindowSupport.h"

#include <gtest/gtest.h>
#include <ole2.h>

#include "winui/XPTheme.h"

namespace hvtest {

class TWindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    hv::InitCommonControls();
    FOle = SUCCEEDED(::OleInitialize(nullptr));
    Application = std::make_unique<hv::TApplication>();
    Window = std::make_unique<hv::TfrmHVSave>(*Application);
    Window->Show();
  }
  void TearDown() override {
    Window.reset();
    Application.reset();
    // A main window's closing ends the loop with WM_QUIT: not for the next test's loops.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (FOle) ::OleUninitialize();
  }

  std::unique_ptr<hv::TApplication> Application;
  std::unique_ptr<hv::TfrmHVSave> Window;

private:
  bool FOle = false;
};

}  // namespace hvtest
