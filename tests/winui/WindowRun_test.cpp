// Button1Click's road, driven as a person would with messages: the folder dialog, the
// drive's check and its error box, the warning and its answers, and a run with its
// progress and report; and the window closed during a run. Wine's drives are all
// unsuitable (not NTFS), which is the real refusal; for a run the volume query is
// replaced (TSuitableVolumes).
//
// A behaviour that the Qt window's suite (tests/ui/WindowRun_test.cpp) tests too has the
// same test name there, or is split here: the Qt NoRunWithoutAFolderAndAYes is
// CancellingTheFolderDialogChangesNothing, AFolderDialogThatAnswersCancelShowsNothingElse
// and EveryAnswerButYesToTheWarningChangesNothing; the EmptyFolder row of its
// FullRunShowsProgressAndTheReport is ARunOverAnEmptyFolderReportsZeros; its missing-folder
// row of FolderTheUserMayNotChangeGivesItsOwnErrorBox is
// AFolderThatIsGoneGivesTheErrorBoxWithItsCause. Of this suite alone:
// - AChoiceThatIsNotAWholePathGivesTheErrorBoxAndTouchesNoFile: the Qt main window's
//   dialog chooses only folders, each by its whole path.
// - TheWindowIsNotClosedUnderAnOpenBox: Qt holds back a window's close while a modal box
//   blocks it.
// - TheWarningForASyncClientsFolderSaysWhatBecomesOfItsFiles: sync roots are Windows'.
// Of the Qt suite alone:
// - CompressCheckBoxIsReadForTheRun: Wine's drives cannot compress a file.
// - FolderTheUserMayNotChangeGivesItsOwnErrorBox's rows of access rights: Wine does not
//   apply a folder's access list.
// - WarningSaysWhenCompressionWillNotShowInTheReport: Windows gives every user the
//   compressed sizes, so the warning never has that note here.
// - WarningNamesTheChosenFolder: here EveryAnswerButYesToTheWarningChangesNothing checks
//   the folder's line and WarningBox.KeepsItsWidthForALongFolder a long one.
#include "tests/winui/WinWindowFixture.h"

#include <commctrl.h>

#include <map>
#include <optional>

#include "cli/hvsavedriver.h"
#include "engine/programtexts.h"
#include "engine/replacebylink.h"
#include "engine/reportformat.h"
#include "platform/win32/widepath.h"
#include "tests/support/reportnumbers.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TDialogAnswerer;
using hvtest::TextOf;
using hvtest::TTempTree;

class WindowRun : public hvtest::TWindowFixture {};

const std::wstring kWarningLines =
    L"This will replace all the duplicate files in this folder and all subfolders with hard links.\r\n"
    L"This may cause unpredictable results in things other than Halvane saved games.\r\n"
    L"This operation will be permanent. Do you wish to continue?";

// Three contents, two of them twice (once in a subfolder), and a folder the run leaves out.
void WriteSaves(TTempTree& tree) {
  tree.Write("slot1.sav", std::string(5000, 'a'));
  tree.Write("slot2.sav", std::string(5000, 'a'));
  tree.Write("auto/slot3.sav", std::string(7000, 'b'));
  tree.Write("auto/slot4.sav", std::string(7000, 'b'));
  tree.Write("settings.ini", "volume=3\n");
  tree.Write("Current/slot1.sav", std::string(5000, 'a'));
}

bool Idle(const hv::TfrmHVSave& window) {
  return ::IsWindowEnabled(window.Button1) && ::IsWindowEnabled(window.chkCompress) &&
         ::IsWindowEnabled(window.Handle());
}

void Click(HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }

// Clicks Button1 and runs the thread's messages until the window is idle again: at once
// after a refusal, after the reading and the warning's answer, or after the run.
void ClickAndWaitUntilIdle(const hv::TfrmHVSave& window) {
  Click(window.Button1);
  EXPECT_TRUE(hvtest::PumpUntil([&] { return Idle(window); })) << "the window idle again";
}

// The folder dialog the program makes, cancelled: nothing else is shown or changed.
TEST_F(WindowRun, CancellingTheFolderDialogChangesNothing) {
  TTempTree tree;
  WriteSaves(tree);
  const auto listing = tree.Listing();
  TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDCANCEL)});
  Click(Window->Button1);
  ASSERT_EQ(answerer.Seen().size(), 1u);  // the folder dialog itself, and nothing after it
  EXPECT_EQ(answerer.Seen()[0].Caption.empty(), false);
  EXPECT_FALSE(answerer.Seen()[0].MainEnabled) << "nothing behind the dialog can be used";
  EXPECT_TRUE(Idle(*Window));
  EXPECT_EQ(TextOf(Window->mmoStatus), L"");
  EXPECT_EQ(tree.Listing(), listing);
}

TEST_F(WindowRun, AFolderDialogThatAnswersCancelShowsNothingElse) {
  int executed = 0;
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(L"", &executed);
  TDialogAnswerer answerer(Window->Handle());
  Click(Window->Button1);
  EXPECT_EQ(executed, 1);
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_TRUE(Idle(*Window));
}

TEST_F(WindowRun, UnsuitableDriveGivesTheErrorBoxAndTouchesNothing) {
  TTempTree tree;
  WriteSaves(tree);
  const auto listing = tree.Listing();
  const auto contents = tree.Contents();
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
  TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDOK)});
  Click(Window->Button1);
  ASSERT_EQ(answerer.Seen().size(), 1u);
  const hvtest::TDialogSeen& box = answerer.Seen()[0];
  EXPECT_EQ(box.Caption, Application->Title());
  EXPECT_EQ(box.Text(0xFFFF), hv::Widen(hv::kDriveMessage));
  EXPECT_EQ(box.Icon, ::LoadIconW(nullptr, IDI_ERROR));
  EXPECT_FALSE(box.MainEnabled) << "the main window is disabled while the box shows";
  int buttons = 0;
  for (const auto& [id, text] : box.Controls)
    if (id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO) ++buttons;
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(box.Text(IDOK), L"OK");
  EXPECT_TRUE(Idle(*Window));
  EXPECT_EQ(::GetActiveWindow(), Window->Handle()) << "active again";
  EXPECT_EQ(TextOf(Window->mmoStatus), L"");
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(tree.Contents(), contents);
}

// The dialog gave a name in place of the chosen item's path (an item without one, a path
// cut short): it is not resolved against the current folder, but refused, for the run and
// for the restore alike.
TEST_F(WindowRun, AChoiceThatIsNotAWholePathGivesTheErrorBoxAndTouchesNoFile) {
  TTempTree tree;
  WriteSaves(tree);
  const auto listing = tree.Listing();
  const auto contents = tree.Contents();
  // A name that would be found: the tree's folder, as the current folder.
  const std::wstring root = hv::Widen(tree.Root());
  std::wstring before(MAX_PATH + 1, L'\0');
  before.resize(::GetCurrentDirectoryW(MAX_PATH + 1, before.data()));
  ASSERT_TRUE(::SetCurrentDirectoryW(root.substr(0, root.rfind(L'\\')).c_str()));
  struct TBack {
    std::wstring Folder;
    ~TBack() { ::SetCurrentDirectoryW(Folder.c_str()); }
  } back{before};
  const hvtest::TSuitableVolumes suitable;
  for (const HWND button : {Window->Button1, Window->btnRestore}) {
    SCOPED_TRACE(button == Window->Button1 ? "Select Folder" : "Restore...");
    Window->DirBrowseDialog1 =
        std::make_unique<hvtest::TChosenFolder>(root.substr(root.rfind(L'\\') + 1), nullptr, false);
    TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDOK)});
    Click(button);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].Text(0xFFFF),
              L"The selected item is not a folder that this program can use.  Please select another one.");
    EXPECT_EQ(answerer.Seen()[0].Icon, ::LoadIconW(nullptr, IDI_ERROR));
    EXPECT_TRUE(Idle(*Window));
    EXPECT_TRUE(::IsWindowEnabled(Window->btnRestore));
    EXPECT_EQ(TextOf(Window->mmoStatus), L"");
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(tree.Contents(), contents);
  }
}

TEST_F(WindowRun, AFolderThatIsGoneGivesTheErrorBoxWithItsCause) {
  TTempTree tree;
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Path("gone")));
  TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDOK)});
  Click(Window->Button1);
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(answerer.Seen()[0].Text(0xFFFF).rfind(L"The selected folder cannot be reached: ", 0), 0u);
  EXPECT_TRUE(Idle(*Window));
}

// Closing the window, or the application from the task bar, while one of its boxes is
// open: the box is answered first, and the window stays.
TEST_F(WindowRun, TheWindowIsNotClosedUnderAnOpenBox) {
  Application->SetMainWindow(Window->Handle());
  TTempTree tree;
  const HWND main = Window->Handle();
  const HWND application = Application->Handle();
  const struct {
    const char* Name;
    bool Suitable;   // the volume query answers NTFS
    bool Chosen;     // a folder is chosen at once (else the shell's dialog shows)
    int Answer;      // the button that answers the box in the end
  } cases[] = {{"folder dialog", false, false, IDCANCEL}, {"error box", false, true, IDOK}, {"warning", true, true, IDNO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::optional<hvtest::TSuitableVolumes> suitable;
    if (c.Suitable) suitable.emplace();
    Window->DirBrowseDialog1 = c.Chosen ? std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()))
                                        : hv::CreateDirBrowseDialog1(application);
    bool stayed = false;
    TDialogAnswerer answerer(main, {[&](HWND dialog) {
                               ::SendMessageW(main, WM_CLOSE, 0, 0);
                               ::PostMessageW(application, WM_SYSCOMMAND, SC_CLOSE, 0);
                               // The posted close has been handled once the thread holds no
                               // posted message any more.
                               EXPECT_TRUE(hvtest::PumpUntil([] { return HIWORD(::GetQueueStatus(QS_POSTMESSAGE)) == 0; }))
                                   << "the application's close handled";
                               stayed = ::IsWindow(main) && ::IsWindow(dialog);
                               hvtest::ClickButton(c.Answer)(dialog);
                             }});
    ClickAndWaitUntilIdle(*Window);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(::IsWindow(main));
    EXPECT_TRUE(Idle(*Window));
  }
}

// No, Escape and the close box: the warning's every answer but Yes lets the plan go.
TEST_F(WindowRun, EveryAnswerButYesToTheWarningChangesNothing) {
  const hvtest::TSuitableVolumes suitable;
  const struct {
    const char* Name;
    hvtest::TAnswer Answer;
  } cases[] = {{"No", hvtest::ClickButton(IDNO)}, {"Escape", hvtest::PressEscape()}, {"close box", hvtest::CloseBox()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    WriteSaves(tree);
    const auto listing = tree.Listing();
    Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
    TDialogAnswerer answerer(Window->Handle(), {c.Answer});
    ClickAndWaitUntilIdle(*Window);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const hvtest::TDialogSeen& warning = answerer.Seen()[0];
    EXPECT_EQ(warning.Caption, L"Warning");
    EXPECT_EQ(warning.Icon, ::LoadIconW(nullptr, IDI_WARNING));
    EXPECT_EQ(warning.Text(100), kWarningLines);
    EXPECT_EQ(warning.Text(101), hv::Widen(tree.Root()));
    EXPECT_EQ(warning.Text(IDYES), L"&Yes");
    EXPECT_EQ(warning.Text(IDNO), L"&No");
    EXPECT_EQ(warning.FocusedId, IDYES);
    EXPECT_EQ(warning.DefaultId, IDYES);
    EXPECT_FALSE(warning.MainEnabled);
    // Nothing ran: no report, the controls enabled, no plan held, every file as it was.
    hv::WaitAndProcessMessages(std::chrono::milliseconds(0));
    EXPECT_TRUE(Idle(*Window));
    EXPECT_EQ(TextOf(Window->mmoStatus), L"");
    EXPECT_FALSE(Window->sopt->HasPlan());
    EXPECT_EQ(tree.Listing(), listing);
  }
}

// A folder a cloud sync client keeps: the warning says, in one more line, what becomes of
// its files.
TEST_F(WindowRun, TheWarningForASyncClientsFolderSaysWhatBecomesOfItsFiles) {
  const hvtest::TSuitableVolumes suitable;
  const hv::TScopedSysCall syncRoot(&hv::TSysCalls::InSyncRoot, [](const wchar_t*) { return true; });
  TTempTree tree;
  WriteSaves(tree);
  const auto listing = tree.Listing();
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
  TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDNO)});
  ClickAndWaitUntilIdle(*Window);
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(answerer.Seen()[0].Text(100), kWarningLines);
  EXPECT_EQ(answerer.Seen()[0].Text(101), hv::Widen(tree.Root()));
  const std::wstring after = answerer.Seen()[0].Text(103);
  const std::wstring note = L"\r\n\r\n" + hv::Widen(hv::kCloudFolderNote);
  ASSERT_GT(after.size(), note.size());
  EXPECT_EQ(after.substr(after.size() - note.size()), note) << "after the preview line";
  EXPECT_EQ(tree.Listing(), listing);
}

std::wstring ReportText(const hv::THVSaveGameOpt& sopt, char separator) {
  std::wstring text;
  for (const std::string& line :
       hv::ReportLines(sopt.OriginalSize, sopt.FinalSize, sopt.TotalFileCount, sopt.DuplicatesReplaced, separator))
    text += hv::Widen(line) + L"\r\n";
  return text;
}

// A run under the user locale's comma: the progress bar's minimum, maximum and position
// for each file, in that order, with the controls disabled, while the tree is read for the
// warning and again while the plan is applied; then the report, the caret on its first
// line, and the controls enabled again.
TEST_F(WindowRun, FullRunShowsProgressAndTheReport) {
  const hvtest::TSuitableVolumes suitable;
  wchar_t savedSeparator[16] = {};
  ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, savedSeparator, 16);
  ASSERT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
  ::SendMessageW(Window->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));

  TTempTree tree;
  WriteSaves(tree);
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
  bool completed = false;
  const hv::TNotifyEvent shown = Window->sopt->OnCompleted;
  Window->sopt->OnCompleted = [&](hv::TComponent* sender) {
    shown(sender);
    completed = true;
  };
  hvtest::TProgressRecorder progress(*Window);
  TDialogAnswerer answerer(Window->Handle(), {hvtest::ClickButton(IDYES)});
  Click(Window->Button1);
  EXPECT_FALSE(::IsWindowEnabled(Window->Button1));
  EXPECT_FALSE(::IsWindowEnabled(Window->chkCompress));
  ASSERT_TRUE(hvtest::PumpUntil([&] { return completed; }));
  ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, savedSeparator);

  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(answerer.Seen()[0].Caption, L"Warning");
  // Five files (those below "Current" left out). As the tree is read, each file is told
  // as min, max, position; as the plan is applied, each copy linked and the end, in
  // order, with the controls disabled throughout.
  const int total = Window->sopt->TotalFileCount;
  EXPECT_EQ(total, 5);
  std::vector<hvtest::TProgressStep> expected;
  for (int file = 1; file <= total; ++file) {
    const LPARAM maximum = file == 1 ? 100 : total;
    expected.push_back({PBM_SETRANGE32, 0, maximum, false, false});
    expected.push_back({PBM_SETRANGE32, 0, total, false, false});
    expected.push_back({PBM_SETPOS, static_cast<WPARAM>(file), 0, false, false});
  }
  const std::vector<hvtest::TProgressStep>& steps = progress.Steps();
  ASSERT_GT(steps.size(), expected.size());
  EXPECT_EQ(std::vector<hvtest::TProgressStep>(steps.begin(), steps.begin() + expected.size()), expected);
  const std::vector<hvtest::TProgressStep> applied(steps.begin() + expected.size(), steps.end());
  ASSERT_EQ(applied.size() % 3, 0u);
  EXPECT_LE(applied.size(), 3u * total);
  WPARAM last = 0;
  for (size_t i = 0; i < applied.size(); i += 3) {
    EXPECT_EQ(applied[i], (hvtest::TProgressStep{PBM_SETRANGE32, 0, total, false, false}));
    EXPECT_EQ(applied[i + 1], (hvtest::TProgressStep{PBM_SETRANGE32, 0, total, false, false}));
    EXPECT_EQ(applied[i + 2].Msg, static_cast<UINT>(PBM_SETPOS));
    EXPECT_GT(applied[i + 2].WParam, last);
    EXPECT_FALSE(applied[i + 2].ButtonEnabled || applied[i + 2].CheckEnabled);
    last = applied[i + 2].WParam;
  }
  EXPECT_EQ(last, static_cast<WPARAM>(total)) << "the bar full at the end";

  EXPECT_EQ(Window->sopt->DuplicatesReplaced, 2);
  EXPECT_EQ(tree.Identity("slot1.sav"), tree.Identity("slot2.sav"));
  EXPECT_EQ(tree.Identity("auto/slot3.sav"), tree.Identity("auto/slot4.sav"));
  EXPECT_NE(tree.Identity("Current/slot1.sav"), tree.Identity("slot1.sav"));
  const std::wstring report = TextOf(Window->mmoStatus);
  EXPECT_EQ(report, ReportText(*Window->sopt, ','));
  EXPECT_NE(report.find(L"Original Size On Disk: 0,"), std::wstring::npos);
  DWORD start = 1;
  DWORD end = 1;
  ::SendMessageW(Window->mmoStatus, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(::SendMessageW(Window->mmoStatus, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_TRUE(Idle(*Window));
  EXPECT_EQ(::GetFocus(), Window->Button1);
}

TEST_F(WindowRun, ARunOverAnEmptyFolderReportsZeros) {
  const hvtest::TSuitableVolumes suitable;
  TTempTree tree;
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
  bool completed = false;
  const hv::TNotifyEvent shown = Window->sopt->OnCompleted;
  Window->sopt->OnCompleted = [&](hv::TComponent* sender) {
    shown(sender);
    completed = true;
  };
  TDialogAnswerer answerer(Window->Handle(), {hvtest::PressEnter()});  // Yes is the default
  Click(Window->Button1);
  ASSERT_TRUE(hvtest::PumpUntil([&] { return completed; }));
  const std::wstring dot(1, static_cast<wchar_t>(Window->DecimalSeparator()));
  EXPECT_EQ(TextOf(Window->mmoStatus), L"Original Size On Disk: 0" + dot + L"00 MB.\r\nFinal Size On Disk: 0" + dot +
                                           L"00 MB.\r\nSaved Size On Disk: 0" + dot +
                                           L"00 MB.\r\nTotal Files Processed: 0\r\nDuplicate Files Replaced: "
                                           L"0\r\nUnique Files: 0\r\n");
  EXPECT_TRUE(Idle(*Window));
}

// The warning's added line holds the numbers of hvsave --dry-run on the same tree (the
// driver in this process, with the volume query replaced as for the window); "No" changes
// nothing; "Yes" gives the report that line promised.
TEST_F(WindowRun, WarningPreviewHoldsTheDryRunsNumbersAndYesKeepsThem) {
  const hvtest::TSuitableVolumes suitable;
  const std::function<void(TTempTree&)> fills[] = {WriteSaves, [](TTempTree& tree) {
                                                      tree.Write("one.sav", std::string(5000, 'a'));
                                                      tree.Write("two.sav", std::string(5000, 'b'));
                                                    }};
  for (const auto& fill : fills) {
    TTempTree tree;
    fill(tree);
    const auto listing = tree.Listing();
    std::string dryRun;
    hv::TDriverIo io;
    io.Out = [&dryRun](const std::string& text) { dryRun += text; };
    io.Err = io.Out;
    io.ReadLine = [](std::string&) { return false; };
    ASSERT_EQ(hv::RunHvSave({"hvsave", "--dry-run", tree.Root()}, hv::CheckVolume, io), 0) << dryRun;
    SCOPED_TRACE(dryRun);
    ASSERT_EQ(tree.Listing(), listing);
    const std::vector<std::string> promised = hvtest::PromisedNumbers(dryRun);

    Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
    const std::wstring report = TextOf(Window->mmoStatus);  // the previous run's, if any
    std::wstring shownLine;
    {
      TDialogAnswerer no(Window->Handle(), {hvtest::ClickButton(IDNO)});
      ClickAndWaitUntilIdle(*Window);
      ASSERT_EQ(no.Seen().size(), 1u);
      shownLine = no.Seen()[0].Text(103);
    }
    EXPECT_EQ(tree.Listing(), listing) << "No changes nothing";
    EXPECT_EQ(TextOf(Window->mmoStatus), report);
    EXPECT_EQ(hvtest::NumbersIn(hv::Narrow(shownLine)), promised) << hv::Narrow(shownLine);

    bool completed = false;
    const hv::TNotifyEvent shown = Window->sopt->OnCompleted;
    Window->sopt->OnCompleted = [&](hv::TComponent* sender) {
      shown(sender);
      completed = true;
    };
    TDialogAnswerer yes(Window->Handle(), {hvtest::ClickButton(IDYES)});
    Click(Window->Button1);
    ASSERT_TRUE(hvtest::PumpUntil([&] { return completed; })) << "the run's report";
    Window->sopt->OnCompleted = shown;
    ASSERT_EQ(yes.Seen().size(), 1u);
    EXPECT_EQ(yes.Seen()[0].Text(103), shownLine) << "the same tree, the same plan";
    EXPECT_EQ(hvtest::PromisedNumbers(hv::Narrow(TextOf(Window->mmoStatus))), promised);
  }
}

// Copies changed while the warning is open (a new save moved over one, another written in
// place) keep their newest bytes after "Yes", and the report counts what was done.
TEST_F(WindowRun, CopiesChangedWhileTheWarningIsOpenKeepTheirNewestBytes) {
  const hvtest::TSuitableVolumes suitable;
  TTempTree tree;
  WriteSaves(tree);
  const std::string newSlot2(5000, 'n');
  const std::string newSlot4(7000, 'm');
  Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
  bool completed = false;
  const hv::TNotifyEvent shown = Window->sopt->OnCompleted;
  Window->sopt->OnCompleted = [&](hv::TComponent* sender) {
    shown(sender);
    completed = true;
  };
  TDialogAnswerer answerer(Window->Handle(), {[&](HWND dialog) {
                             tree.Write("slot2.new", newSlot2);
                             EXPECT_TRUE(::MoveFileExW(hv::Widen(tree.Path("slot2.new")).c_str(),
                                                       hv::Widen(tree.Path("slot2.sav")).c_str(), MOVEFILE_REPLACE_EXISTING));
                             const HANDLE file = ::CreateFileW(hv::Widen(tree.Path("auto/slot4.sav")).c_str(), GENERIC_WRITE,
                                                               0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                             EXPECT_NE(file, INVALID_HANDLE_VALUE);
                             DWORD written = 0;
                             EXPECT_TRUE(::WriteFile(file, newSlot4.data(), static_cast<DWORD>(newSlot4.size()), &written, nullptr));
                             ::CloseHandle(file);
                             hvtest::ClickButton(IDYES)(dialog);
                           }});
  Click(Window->Button1);
  ASSERT_TRUE(hvtest::PumpUntil([&] { return completed; })) << "the run's report";
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(hvtest::NumbersIn(hv::Narrow(answerer.Seen()[0].Text(103))).front(), "2") << "planned before the changes";
  const auto contents = tree.Contents();
  const std::map<std::string, std::string> byName(contents.begin(), contents.end());
  EXPECT_EQ(byName.at("slot2.sav"), newSlot2);
  EXPECT_EQ(byName.at("auto/slot4.sav"), newSlot4);
  EXPECT_EQ(byName.at("slot1.sav"), std::string(5000, 'a'));
  EXPECT_EQ(byName.at("auto/slot3.sav"), std::string(7000, 'b'));
  EXPECT_EQ(Window->sopt->DuplicatesReplaced, 0) << "both copies changed: nothing left to link";
  EXPECT_NE(TextOf(Window->mmoStatus).find(L"Duplicate Files Replaced: 0\r\n"), std::wstring::npos);
}

// Closing the window while the tree is read for the warning, or during the run, stops the
// work between two files: no warning comes after the reading, every name keeps its
// content and no temporary name is left.
TEST_F(WindowRun, ClosingTheWindowWhileReadingOrRunningLosesNothing) {
  const hvtest::TSuitableVolumes suitable;
  for (const bool duringRun : {false, true}) {
    SCOPED_TRACE(duringRun ? "during the run" : "while reading");
    if (duringRun) {  // the window closed while reading is gone: a fresh one
      Window.reset();
      Application.reset();
      Application = std::make_unique<hv::TApplication>();
      Window = std::make_unique<hv::TfrmHVSave>(*Application);
      Window->Show();
    }
    TTempTree tree;
    for (int i = 0; i < 300; ++i) tree.Write("save" + std::to_string(i) + ".sav", std::string(3000 + i % 20, 'c'));
    const auto contents = tree.Contents();
    Application->SetMainWindow(Window->Handle());
    Window->DirBrowseDialog1 = std::make_unique<hvtest::TChosenFolder>(hv::Widen(tree.Root()));
    const HWND window = Window->Handle();
    // The first file told after the warning's answer (during the run), or at all (while
    // reading), closes the window.
    bool answered = false;
    bool closing = false;
    hvtest::TProgressRecorder progress(*Window, [&](const hvtest::TProgressStep& step) {
      if (step.Msg != PBM_SETPOS || answered != duringRun || closing) return;
      closing = true;
      ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
    TDialogAnswerer answerer(window, {[&](HWND dialog) {
                               answered = true;
                               hvtest::ClickButton(IDYES)(dialog);
                             }});
    Click(Window->Button1);
    ASSERT_TRUE(hvtest::PumpUntil([&] { return !::IsWindow(window); }));
    EXPECT_EQ(Window->sopt, nullptr) << "the run's component went with the window";
    MSG quit{};
    EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the main window ends the loop";
    hv::WaitAndProcessMessages(std::chrono::milliseconds(0));
    EXPECT_EQ(answerer.Seen().size(), duringRun ? 1u : 0u) << "a warning only once the reading has ended";
    EXPECT_EQ(tree.Contents(), contents);
    for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
    EXPECT_LT(progress.Steps().size(), 3u * (duringRun ? 600u : 300u)) << "the work stopped before its end";
  }
}

}  // namespace
