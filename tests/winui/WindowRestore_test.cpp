// Restore through the window, driven as a person would with messages, on a tree that a
// run through the same window has linked: the restore's own warning and its answers, the
// steps with the progress bar, and the restore's report. Wine's drives are not NTFS, so
// the volume query is replaced (TSuitableVolumes); they cannot compress a file either, so
// the run here does not compress; nor can they be made small, so the system's answer of
// the free space is replaced for a restore that does not fit.
//
// The Qt window's suite (tests/ui/WindowRestore_test.cpp) has the same test names.
#include "tests/winui/WinWindowFixture.h"

#include <commctrl.h>
#include <winioctl.h>

#include <regex>

#include "engine/restorereport.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TDialogAnswerer;
using hvtest::TextOf;
using hvtest::TTempTree;

class WindowRestore : public hvtest::TWindowFixture {
protected:
  // Clicks button with the folder dialog answering the tree's folder and the one box
  // that follows answered by answer; returns when the run or restore has completed.
  // The box seen, in *seen.
  void ThroughWindow(HWND button, const TTempTree& tree, hvtest::TAnswer answer, hvtest::TDialogSeen* seen = nullptr) {
    Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
    bool completed = false;
    const hv::TNotifyEvent runShown = Window->sopt->OnCompleted;
    const hv::TNotifyEvent restoreShown = Window->srestore->OnCompleted;
    Window->sopt->OnCompleted = [&](hv::TComponent* sender) {
      runShown(sender);
      completed = true;
    };
    Window->srestore->OnCompleted = [&](hv::TComponent* sender) {
      restoreShown(sender);
      completed = true;
    };
    {
      TDialogAnswerer answerer(Window->Handle(), {std::move(answer)});
      ::SendMessageW(button, BM_CLICK, 0, 0);
      // Returned with the run or restore started: no control starts another until it ends.
      EXPECT_FALSE(::IsWindowEnabled(Window->Button1));
      EXPECT_FALSE(::IsWindowEnabled(Window->chkCompress));
      EXPECT_FALSE(::IsWindowEnabled(Window->btnRestore));
      EXPECT_TRUE(hvtest::PumpUntil([&] { return completed; })) << "the run or restore completed";
      EXPECT_EQ(answerer.Seen().size(), 1u);
      if (seen && !answerer.Seen().empty()) *seen = answerer.Seen()[0];
    }
    Window->sopt->OnCompleted = runShown;
    Window->srestore->OnCompleted = restoreShown;
    EXPECT_TRUE(::IsWindowEnabled(Window->Button1));
    EXPECT_TRUE(::IsWindowEnabled(Window->chkCompress));
    EXPECT_TRUE(::IsWindowEnabled(Window->btnRestore));
  }

  // Three contents, two of them twice, and a folder the run leaves out; linked by a run.
  void LinkThroughWindow(TTempTree& tree) {
    tree.Write("slot1.sav", std::string(5000, 'a'));
    tree.Write("slot2.sav", std::string(5000, 'a'));
    tree.Write("auto/slot3.sav", std::string(7000, 'b'));
    tree.Write("auto/slot4.sav", std::string(7000, 'b'));
    tree.Write("settings.ini", "volume=3\n");
    tree.Write("Current/slot1.sav", std::string(5000, 'a'));
    Contents = tree.Contents();
    ThroughWindow(Window->Button1, tree, hvtest::ClickButton(IDYES));
    ASSERT_EQ(Window->sopt->DuplicatesReplaced, 2);
    ASSERT_EQ(tree.Identity("slot1.sav"), tree.Identity("slot2.sav"));
    RunReport = TextOf(Window->mmoStatus);
  }

  const hvtest::TSuitableVolumes FSuitable;
  std::vector<std::pair<std::string, std::string>> Contents;  // before the run
  std::wstring RunReport;
};

// No, Escape and the close box of the restore's warning change nothing: not the tree, not
// the report of the run.
TEST_F(WindowRestore, NoAnswerButYesChangesNothing) {
  TTempTree tree;
  ASSERT_NO_FATAL_FAILURE(LinkThroughWindow(tree));
  const auto listing = tree.Listing();
  const struct {
    const char* Name;
    hvtest::TAnswer Answer;
  } cases[] = {{"No", hvtest::ClickButton(IDNO)}, {"Escape", hvtest::PressEscape()}, {"close box", hvtest::CloseBox()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    hvtest::TDialogSeen warning;
    ThroughWindow(Window->btnRestore, tree, c.Answer, &warning);
    EXPECT_EQ(warning.Caption, L"Warning");
    EXPECT_FALSE(warning.MainEnabled);
    const std::wstring text = warning.Text(100);
    EXPECT_EQ(text.rfind(L"This will give every file in this folder", 0), 0u) << hv::Narrow(text);
    EXPECT_NE(text.find(L"\r\n2 names get a file of their own, 0 files are uncompressed; this needs about "),
              std::wstring::npos)
        << hv::Narrow(text);
    EXPECT_NE(text.find(L"\r\nDo you wish to continue?"), std::wstring::npos) << hv::Narrow(text);
    EXPECT_EQ(warning.Text(101), hv::Widen(tree.Root()));
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(TextOf(Window->mmoStatus), RunReport);
  }
}

// Yes gives every name a file of its own with the bytes it had before the run, the
// progress bar ends full, and the report area shows the restore's lines.
TEST_F(WindowRestore, YesGivesEveryNameItsOwnFileAndTheReport) {
  TTempTree tree;
  ASSERT_NO_FATAL_FAILURE(LinkThroughWindow(tree));
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
  bool completed = false;
  const hv::TNotifyEvent shown = Window->srestore->OnCompleted;
  Window->srestore->OnCompleted = [&](hv::TComponent* sender) {
    shown(sender);
    completed = true;
  };
  {
    TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDYES)});
    ::SendMessageW(Window->btnRestore, BM_CLICK, 0, 0);
    // The click returns with the restore started: the controls stay disabled until it ends.
    EXPECT_FALSE(::IsWindowEnabled(Window->btnRestore));
    EXPECT_FALSE(::IsWindowEnabled(Window->Button1));
    EXPECT_FALSE(::IsWindowEnabled(Window->chkCompress));
    // Planning tells no steps: the bar runs without a position.
    EXPECT_EQ(::GetWindowLongPtrW(Window->pbProgress, GWL_STYLE) & PBS_MARQUEE, PBS_MARQUEE);
    ASSERT_TRUE(hvtest::PumpUntil([&] { return completed; })) << "the restore completed";
    EXPECT_EQ(::GetWindowLongPtrW(Window->pbProgress, GWL_STYLE) & PBS_MARQUEE, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
  }
  Window->srestore->OnCompleted = shown;

  EXPECT_EQ(tree.Contents(), Contents);
  for (const auto& [rel, bytes] : Contents) EXPECT_EQ(tree.Links(rel), 1u) << rel;
  const hv::TRestoreReport& report = Window->srestore->Report;
  EXPECT_EQ(report.TotalFileCount, 5);
  EXPECT_EQ(report.NamesSplit, 2);
  EXPECT_EQ(report.Uncompressed, 0);
  EXPECT_GE(report.FinalSize - report.OriginalSize, 5000 + 7000);
  std::wstring expected;
  for (const std::string& line : hv::RestoreReportLines(report, Window->DecimalSeparator()))
    expected += hv::Widen(line) + L"\r\n";
  EXPECT_EQ(TextOf(Window->mmoStatus), expected);
  EXPECT_NE(expected.find(L"Names Given A File Of Their Own: 2\r\n"), std::wstring::npos);
  const LRESULT maximum = ::SendMessageW(Window->pbProgress, PBM_GETRANGE, FALSE, 0);
  EXPECT_GT(maximum, 0);
  EXPECT_EQ(::SendMessageW(Window->pbProgress, PBM_GETPOS, 0, 0), maximum);
  EXPECT_EQ(::SendMessageW(Window->mmoStatus, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

  // Once more: nothing is shared any longer, so nothing is done.
  ThroughWindow(Window->btnRestore, tree, hvtest::ClickButton(IDYES));
  EXPECT_EQ(Window->srestore->Report.NamesSplit, 0);
  EXPECT_EQ(tree.Contents(), Contents);
}

// Closing the window during a restore stops it between two files: every name keeps its
// content and no temporary name is left.
TEST_F(WindowRestore, ClosingTheWindowDuringARestoreLosesNothing) {
  TTempTree tree;
  for (int i = 0; i < 300; ++i) tree.Write("save" + std::to_string(i) + ".sav", std::string(3000 + i % 20, 'c'));
  const auto contents = tree.Contents();
  ThroughWindow(Window->Button1, tree, hvtest::ClickButton(IDYES));
  ASSERT_EQ(tree.Identity("save0.sav"), tree.Identity("save20.sav"));
  Application->SetMainWindow(Window->Handle());
  const HWND window = Window->Handle();
  // The warning sets the bar back to 0: position 1 is the restore's first step.
  hvtest::TProgressRecorder progress(*Window, [window](const hvtest::TProgressStep& step) {
    if (step.Msg == PBM_SETPOS && step.WParam == 1) ::PostMessageW(window, WM_CLOSE, 0, 0);
  });
  TDialogAnswerer answerer(window, {hvtest::ClickButton(IDYES)});
  ::SendMessageW(Window->btnRestore, BM_CLICK, 0, 0);
  ASSERT_TRUE(hvtest::PumpUntil([&] { return !::IsWindow(window); })) << "the window closed";
  EXPECT_EQ(Window->srestore, nullptr) << "the restore's component went with the window";
  MSG quit{};
  EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the main window ends the loop";
  EXPECT_EQ(tree.Contents(), contents);
  for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
}

// A restore that cannot fit: the system answers the drive's free space without an error,
// but small (a Wine drive cannot be made small). The error box names what the restore
// needs and what the drive has, with the user locale's separators; nothing in the tree
// changes, the run's report stays, and the controls come back enabled. A file of 2 GiB
// with two names, sparse where the file system allows, puts both sizes in the thousands.
TEST_F(WindowRestore, ARestoreThatCannotFitGivesTheErrorBoxAndChangesNothing) {
  TTempTree tree;
  ASSERT_NO_FATAL_FAILURE(LinkThroughWindow(tree));
  tree.Write("big.sav", "");
  {
    const HANDLE big = ::CreateFileW(hv::SystemPath(tree.Path("big.sav")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    ::DeviceIoControl(big, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER length{};
    length.QuadPart = 2LL << 30;
    EXPECT_TRUE(::SetFilePointerEx(big, length, nullptr, FILE_BEGIN) && ::SetEndOfFile(big));
    ::CloseHandle(big);
  }
  tree.HardLink("big.sav", "big copy.sav");
  const auto listing = tree.Listing();
  const hv::TScopedSysCall freeSpace(&hv::TSysCalls::DiskFreeSpace, [](const wchar_t*, ULARGE_INTEGER* free) {
    free->QuadPart = 1536ULL << 20;
    return TRUE;
  });
  wchar_t savedSeparator[16] = {};
  ASSERT_GT(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, savedSeparator, 16), 0);
  ASSERT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
  ::SendMessageW(Window->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  hvtest::TDialogSeen box;
  ThroughWindow(Window->btnRestore, tree, hvtest::ClickButton(IDOK), &box);
  ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, savedSeparator);
  ::SendMessageW(Window->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));

  EXPECT_EQ(box.Caption, Application->Title());
  EXPECT_EQ(box.Icon, ::LoadIconW(nullptr, IDI_ERROR));
  EXPECT_FALSE(box.MainEnabled) << "the main window is disabled while the box shows";
  const std::string text = hv::Narrow(box.Text(0xFFFF));
  // 2 GiB and the two small copies, with the margin: about 2.09x MB.
  EXPECT_TRUE(std::regex_match(text, std::regex("Restoring needs about 2\\.0[0-9]{2},[0-9]{2} MB of free space; this "
                                                "drive has 1\\.536,00 MB free\\.")))
      << text;
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(TextOf(Window->mmoStatus), RunReport);
}

}  // namespace
