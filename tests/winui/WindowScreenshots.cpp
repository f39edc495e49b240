// hv_winui_screenshots: shows the program's window and its boxes on the display (Xvfb with
// a Wine virtual desktop in scripts/screenshot-windows.sh), one after the other: the
// window before a run, the folder dialog, the warning naming the chosen folder and saying
// what the run will do, the error box of an unsuitable drive, the window after a run,
// Restore's warning and the window after the restore. At each it writes NAME.ready in
// the folder given as the argument, holding the screen area to capture ("WxH+X+Y"), and
// waits, still painting, until the script has captured it and removed the file.
#include "tests/winui/WinWindowSupport.h"

#include <ole2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/win32/widepath.h"
#include "tests/support/temptree.h"
#include "winui/XPTheme.h"

namespace {

// The area of a window with a margin, as ImageMagick's geometry.
std::string AreaOf(HWND window) {
  RECT area{};
  ::GetWindowRect(window, &area);
  ::InflateRect(&area, 12, 12);
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  return std::to_string(area.right - area.left) + "x" + std::to_string(area.bottom - area.top) + "+" +
         std::to_string(area.left) + "+" + std::to_string(area.top);
}

class TShots {
public:
  explicit TShots(std::wstring folder) : FFolder(std::move(folder)) {}

  void Take(const std::string& name, HWND window) { Take(name, window, window); }
  void Take(const std::string& name, HWND window, HWND area) {
    // Painted first: a few rounds of the thread's messages.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) hv::WaitAndProcessMessages(std::chrono::milliseconds(20));
    const std::wstring ready = FFolder + L"\\" + hv::Widen(name) + L".ready";
    {
      std::ofstream marker(ready.c_str());
      marker << AreaOf(area) << "\n";
    }
    std::printf("showing %s\n", name.c_str());
    std::fflush(stdout);
    const bool taken = hvtest::PumpUntil([&] { return ::GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; });
    if (!taken) std::printf("%s was not captured\n", name.c_str());
  }

private:
  std::wstring FFolder;
};

// wholeScreen: the shot shows where on the screen the dialog stands.
hvtest::TAnswer ShotThen(TShots& shots, const std::string& name, hvtest::TAnswer answer, bool wholeScreen = false) {
  return [&shots, name, answer, wholeScreen](HWND dialog) {
    shots.Take(name, dialog, wholeScreen ? ::GetDesktopWindow() : dialog);
    answer(dialog);
  };
}

void WriteSaves(hvtest::TTempTree& tree) {
  const std::string world(3 << 20, 'w');
  const std::string player(700000, 'p');
  for (const char* slot : {"slot1", "slot2", "slot3"}) {
    tree.Write(std::string("Saves/") + slot + "/world.sav", world);
    tree.Write(std::string("Saves/") + slot + "/player.sav", player + slot);
  }
  tree.Write("Saves/Current/world.sav", world);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  hv::InitCommonControls();
  ::OleInitialize(nullptr);
  TShots shots(argc > 1 ? argv[1] : L".");
  hv::TApplication application;
  hv::TfrmHVSave window(application);
  window.Show();
  shots.Take("window-idle", window.Handle());

  {
    hvtest::TDialogAnswerer answerer(window.Handle(), {ShotThen(shots, "folder-dialog", hvtest::ClickButton(IDCANCEL), true)});
    ::SendMessageW(window.Button1, BM_CLICK, 0, 0);
  }

  hvtest::TTempTree tree;
  WriteSaves(tree);
  const std::wstring saves = hv::Widen(tree.Path("Saves"));
  window.DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(saves);
  {
    hvtest::TDialogAnswerer answerer(window.Handle(), {ShotThen(shots, "error-box", hvtest::ClickButton(IDOK))});
    ::SendMessageW(window.Button1, BM_CLICK, 0, 0);
  }

  const hvtest::TSuitableVolumes suitable;
  {
    // The warning comes once the tree is read.
    hvtest::TDialogAnswerer answerer(window.Handle(), {ShotThen(shots, "warning", hvtest::ClickButton(IDNO))});
    ::SendMessageW(window.Button1, BM_CLICK, 0, 0);
    hvtest::PumpUntil([&] { return ::IsWindowEnabled(window.Button1) != FALSE; });
  }
  {
    hvtest::TDialogAnswerer answerer(window.Handle(), {hvtest::ClickButton(IDYES)});
    ::SendMessageW(window.chkCompress, BM_CLICK, 0, 0);
    ::SendMessageW(window.Button1, BM_CLICK, 0, 0);
    hvtest::PumpUntil([&] { return ::IsWindowEnabled(window.Button1) != FALSE; });
  }
  shots.Take("window-after-run", window.Handle());
  {
    hvtest::TDialogAnswerer answerer(window.Handle(), {ShotThen(shots, "restore-warning", hvtest::ClickButton(IDYES))});
    ::SendMessageW(window.btnRestore, BM_CLICK, 0, 0);
    hvtest::PumpUntil([&] { return ::IsWindowEnabled(window.btnRestore) != FALSE; });
  }
  shots.Take("window-after-restore", window.Handle());
  ::OleUninitialize();
  return 0;
}
