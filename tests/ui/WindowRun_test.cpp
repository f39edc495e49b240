// Runs through the window as a person does: the folder dialog, the drive test, the
// warning, the run in the worker with the progress bar, and the report. The runs that
// change a folder use a loop-mounted btrfs volume.
//
// A behaviour that the Win32 window's suite (tests/winui/WindowRun_test.cpp) tests too has
// the same test name there, or a table here is split there; that suite says which of these
// tests have no counterpart there and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QTextBlock>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "engine/previewtext.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/reportnumbers.h"
#include "tests/support/runprogram.h"
#include "tests/support/temptree.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/ApplicationErrors.h"
#include "ui/WarningBox.h"
#include "ui/hvsavegameUnit1.h"

namespace {

using hv::TfrmHVSave;
using hvtest::ModalBox;
using hvtest::TBtrfsVolume;
using hvtest::TModalScript;
using hvtest::TTempTree;

constexpr int kRunTimeoutMs = 120000;

// Bytes that do not compress, so that a file's size on disk is its length.
std::string Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Clicks Button1 with the script's steps for its boxes; returns once the script is done
// and the window is idle again (a run, when one was started, has ended).
void ClickAndWaitUntilIdle(TfrmHVSave& frm, const TModalScript& script) {
  frm.Button1->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the boxes of the script";
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.Button1->isEnabled(); }, kRunTimeoutMs)) << "the window idle again";
  EXPECT_TRUE(frm.chkCompress->isEnabled());
}

// Starts a run with Button1 on path, answering the dialog and the warning, and checks
// that the controls are disabled while the tree is read and while it runs; returns when
// the report is shown. The warning's text, when asked for.
void RunThroughWindow(TfrmHVSave& frm, const std::string& path, QString* warning = nullptr) {
  bool disabled = true;
  const auto controlsDisabled = [&] {
    disabled = disabled && !frm.Button1->isEnabled() && !frm.chkCompress->isEnabled() && frm.mmoStatus->isEnabled();
  };
  TModalScript script({hvtest::ChooseFolder(frm, path), [&] {
                         auto* box = ModalBox<hv::TWarningBox>("WarningBox");
                         if (!box) return false;
                         controlsDisabled();
                         if (warning) *warning = box->Text();
                         box->YesButton()->click();
                         return true;
                       }});
  frm.Button1->click();
  controlsDisabled();
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the warning after the reading";
  controlsDisabled();
  EXPECT_TRUE(disabled) << "Button1 and chkCompress disabled from the click to the report";
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Button1->isEnabled(); }, kRunTimeoutMs)) << "the run's report";
  EXPECT_TRUE(frm.chkCompress->isEnabled());
}

std::vector<std::string> Lines(const QPlainTextEdit& box) {
  std::vector<std::string> lines;
  for (const QString& line : box.toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

struct TRunCase {
  const char* Name;
  std::function<void(TTempTree&)> Fill;
  std::vector<std::string> Report;   // the text box's lines afterwards
  int Files;                         // the progress bar's maximum and position afterwards
  std::vector<std::string> Listing;  // the tree afterwards
};

const std::string kWorld = Noise(1 << 20, 1);
const std::string kPlayer = Noise(1 << 19, 2);
const std::string kNotes = Noise(1 << 18, 3);

const TRunCase kRuns[] = {
    {"Saves",
     [](TTempTree& tree) {
       tree.Write("slot1/world", kWorld);
       tree.Write("slot1/player", kPlayer);
       tree.Write("slot2/world", kWorld);
       tree.Write("slot2/player", kPlayer);
       tree.Write("slot3/world", kWorld);
       tree.Write("notes", kNotes);
       tree.Write("Current/world", kWorld);  // left out, with everything in it
     },
     {"Original Size On Disk: 4.25 MB.", "Final Size On Disk: 1.75 MB.", "Saved Size On Disk: 2.50 MB.",
      "Total Files Processed: 6", "Duplicate Files Replaced: 3", "Unique Files: 3", ""},
     6,
     {"Current/ dir", "Current/world 1 1048576 G1", "notes 1 262144 G2", "slot1/ dir", "slot1/player 2 524288 G3",
      "slot1/world 3 1048576 G4", "slot2/ dir", "slot2/player 2 524288 G3", "slot2/world 3 1048576 G4", "slot3/ dir",
      "slot3/world 3 1048576 G4"}},
    {"EmptyFolder", [](TTempTree&) {},
     {"Original Size On Disk: 0.00 MB.", "Final Size On Disk: 0.00 MB.", "Saved Size On Disk: 0.00 MB.",
      "Total Files Processed: 0", "Duplicate Files Replaced: 0", "Unique Files: 0", ""},
     -1,
     {}},
};

TEST(WindowRun, FullRunShowsProgressAndTheReport) {
  HV_REQUIRE_BTRFS();
  for (const TRunCase& run : kRuns) {
    SCOPED_TRACE(run.Name);
    TTempTree tree(TBtrfsVolume::Shared().MountPoint());
    run.Fill(tree);
    TfrmHVSave frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    frm.mmoStatus->setPlainText("the previous report");
    RunThroughWindow(frm, tree.Root());

    EXPECT_EQ(Lines(*frm.mmoStatus), run.Report);
    EXPECT_EQ(tree.Listing(), run.Listing);
    EXPECT_EQ(frm.pbProgress->minimum(), 0);
    if (run.Files >= 0) {
      EXPECT_EQ(frm.pbProgress->maximum(), run.Files);
      EXPECT_EQ(frm.pbProgress->value(), run.Files);
    } else {  // no file, no progress: the bar keeps its place
      EXPECT_EQ(frm.pbProgress->maximum(), 100);
      EXPECT_EQ(frm.pbProgress->value(), 0);
    }
    // The caret on the first line, the top of the report in view.
    EXPECT_EQ(frm.mmoStatus->textCursor().blockNumber(), 0);
    EXPECT_EQ(frm.mmoStatus->textCursor().positionInBlock(), 0);
    EXPECT_EQ(hvtest::TopVisibleLine(*frm.mmoStatus), 0);
    EXPECT_EQ(frm.DirBrowseDialog1->DirName(), tree.Root());
  }
}

// The warning's added line says what hvsave --dry-run finds on the same tree: its copies,
// of how many files, and the MB freed. "No" changes nothing; "Yes" then gives the report
// that line promised.
TEST(WindowRun, WarningPreviewHoldsTheDryRunsNumbersAndYesKeepsThem) {
  HV_REQUIRE_BTRFS();
  for (const TRunCase& run : kRuns) {
    SCOPED_TRACE(run.Name);
    TTempTree tree(TBtrfsVolume::Shared().MountPoint());
    run.Fill(tree);
    const auto listing = tree.Listing();
    std::string dryRun;
    ASSERT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--dry-run", tree.Root()}, &dryRun), 0) << dryRun;
    ASSERT_EQ(tree.Listing(), listing);
    const std::vector<std::string> promised = hvtest::PromisedNumbers(dryRun);

    TfrmHVSave frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    QString warning;
    TModalScript no({hvtest::ChooseFolder(frm, tree.Root()), [&] {
                       auto* box = ModalBox<hv::TWarningBox>("WarningBox");
                       if (!box) return false;
                       warning = box->Text();
                       box->NoButton()->click();
                       return true;
                     }});
    ClickAndWaitUntilIdle(frm, no);
    EXPECT_EQ(tree.Listing(), listing) << "No changes nothing";
    EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
    const QStringList lines = warning.split('\n');
    ASSERT_EQ(lines.size(), 7) << warning.toStdString();
    const std::string preview = lines[6].toStdString();
    EXPECT_EQ(hvtest::NumbersIn(preview), promised) << preview << "\n" << dryRun;

    QString again;
    RunThroughWindow(frm, tree.Root(), &again);
    EXPECT_EQ(again, warning) << "the same tree, the same plan";
    EXPECT_EQ(hvtest::PromisedNumbers(frm.mmoStatus->toPlainText().toStdString()), promised);
    EXPECT_EQ(tree.Listing(), run.Listing);
  }
}

// Copies changed while the warning is open (a new save renamed over one, another written
// in place) keep their newest bytes after "Yes", and the report counts what was done.
TEST(WindowRun, CopiesChangedWhileTheWarningIsOpenKeepTheirNewestBytes) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  kRuns[0].Fill(tree);
  const std::string newWorld = Noise(1 << 20, 7);
  const std::string newPlayer = Noise(1 << 19, 8);
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  QString warning;
  TModalScript script({hvtest::ChooseFolder(frm, tree.Root()), [&] {
                         auto* box = ModalBox<hv::TWarningBox>("WarningBox");
                         if (!box) return false;
                         warning = box->Text();
                         tree.Write("slot2/world.new", newWorld);
                         EXPECT_EQ(::rename(tree.Path("slot2/world.new").c_str(), tree.Path("slot2/world").c_str()), 0);
                         {
                           std::fstream inPlace(tree.Path("slot2/player"), std::ios::in | std::ios::out | std::ios::binary);
                           inPlace.write(newPlayer.data(), static_cast<std::streamsize>(newPlayer.size()));
                         }
                         box->YesButton()->click();
                         return true;
                       }});
  ClickAndWaitUntilIdle(frm, script);
  EXPECT_EQ(hvtest::NumbersIn(warning.split('\n').value(6).toStdString()),
            (std::vector<std::string>{"3", "6", "2.50"}))
      << "the plan shown was made before the changes";
  const auto contents = tree.Contents();
  const std::map<std::string, std::string> byName(contents.begin(), contents.end());
  EXPECT_EQ(byName.at("slot2/world"), newWorld);
  EXPECT_EQ(byName.at("slot2/player"), newPlayer);
  EXPECT_EQ(byName.at("slot3/world"), kWorld);
  EXPECT_EQ(hvtest::ReportNumber(frm.mmoStatus->toPlainText().toStdString(), "Duplicate Files Replaced: "), "1");
  EXPECT_EQ(tree.Listing(),
            (std::vector<std::string>{"Current/ dir", "Current/world 1 1048576 G1", "notes 1 262144 G2", "slot1/ dir",
                                      "slot1/player 1 524288 G3", "slot1/world 2 1048576 G4", "slot2/ dir",
                                      "slot2/player 1 524288 G5", "slot2/world 1 1048576 G6", "slot3/ dir",
                                      "slot3/world 2 1048576 G4"}));
}

TEST(WindowRun, CompressCheckBoxIsReadForTheRun) {
  HV_REQUIRE_BTRFS();
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    TTempTree tree(TBtrfsVolume::Shared().MountPoint());
    const std::string text(300000, 'z');
    tree.Write("a/save", text);
    tree.Write("b/save", text);
    TfrmHVSave frm;
    frm.show();
    frm.chkCompress->setChecked(compress);
    RunThroughWindow(frm, tree.Root());
    EXPECT_TRUE(frm.chkCompress->isChecked() == compress);
    char value[16] = {};
    const ssize_t n = ::getxattr(tree.Path("a/save").c_str(), "btrfs.compression", value, sizeof value - 1);
    if (compress) {
      EXPECT_EQ(std::string(value, n > 0 ? n : 0), "zstd");
    } else {
      EXPECT_LT(n, 0);
    }
    EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"a/ dir", "a/save 2 300000 G1", "b/ dir", "b/save 2 300000 G1"}));
  }
}

// A folder on a file system without per-file compression (ext4, tmpfs): the error box
// with the drive message; no file touched or read, no warning, the controls enabled.
TEST(WindowRun, UnsuitableDriveGivesTheErrorBoxAndTouchesNothing) {
  for (const char* base : {"", "/dev/shm"}) {
    SCOPED_TRACE(*base ? base : "TMPDIR");
    TTempTree tree(base);
    tree.Write("slot1/world", kPlayer);
    tree.Write("slot2/world", kPlayer);
    const auto listing = tree.Listing();
    const auto contents = tree.Contents();
    TfrmHVSave frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    TModalScript script({hvtest::ChooseFolder(frm, tree.Root()), [&] {
                           auto* box = ModalBox<QMessageBox>("ExceptionBox");
                           if (!box) return false;
                           EXPECT_EQ(box->text(), QString::fromLatin1(hv::kDriveMessage));
                           EXPECT_EQ(box->text(), "The selected drive is not compatible with the features of this "
                                                  "program.  Please select another one.");
                           EXPECT_EQ(box->windowTitle(), hv::ApplicationTitle());
                           EXPECT_EQ(box->icon(), QMessageBox::Critical);
                           EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
                           EXPECT_FALSE(frm.isEnabled());
                           box->button(QMessageBox::Ok)->click();
                           return true;
                         }});
    frm.Button1->click();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(frm.isEnabled());
    // Button1Click disables Button1 in the call that starts a run, before it starts it:
    // enabled once the click has returned, no run was started.
    EXPECT_TRUE(frm.Button1->isEnabled());
    EXPECT_TRUE(frm.chkCompress->isEnabled());
    EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(tree.Contents(), contents);
  }
}

// Cancelling the dialog, or answering the warning with No, Escape or the close box,
// starts nothing: the plan read for the warning is let go.
TEST(WindowRun, NoRunWithoutAFolderAndAYes) {
  HV_REQUIRE_BTRFS();
  using TAnswer = std::function<void(hv::TWarningBox&)>;
  const std::pair<const char*, TAnswer> rows[] = {
      {"DialogCancelled", nullptr},
      {"No", [](hv::TWarningBox& box) { box.NoButton()->click(); }},
      {"Escape", [](hv::TWarningBox& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Escape); }},
      {"CloseBox", [](hv::TWarningBox& box) { box.close(); }},
  };
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.Write("slot1/world", kPlayer);
  tree.Write("slot2/world", kPlayer);
  const auto listing = tree.Listing();
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  frm.mmoStatus->setPlainText("the previous report");
  for (const auto& [name, answer] : rows) {
    SCOPED_TRACE(name);
    std::vector<hvtest::TStep> steps;
    if (answer) {
      steps = {hvtest::ChooseFolder(frm, tree.Root()), [answer = answer] {
                 auto* box = ModalBox<hv::TWarningBox>("WarningBox");
                 if (!box) return false;
                 answer(*box);
                 return true;
               }};
    } else {
      steps = {hvtest::CancelFolderDialog(frm)};
    }
    TModalScript script(steps);
    ClickAndWaitUntilIdle(frm, script);
    // Idle again without a report: no run was started.
    EXPECT_EQ(frm.mmoStatus->toPlainText(), "the previous report");
    if (!answer) {
      EXPECT_EQ(frm.pbProgress->value(), 0);
    }
    EXPECT_FALSE(frm.sopt->HasPlan());
    EXPECT_EQ(tree.Listing(), listing);
  }
}

// Closing the window while the tree is read for the warning, or during the run, ends the
// work at once: no warning comes, and every name keeps its content.
TEST(WindowRun, ClosingTheWindowWhileReadingOrRunningLosesNothing) {
  HV_REQUIRE_BTRFS();
  for (const bool duringRun : {false, true}) {
    SCOPED_TRACE(duringRun ? "during the run" : "while reading");
    TTempTree tree(TBtrfsVolume::Shared().MountPoint());
    // The test's event loop sleeps a little between rounds, and the reading before the
    // run's first file waits for it at every file: few files.
    for (int i = 0; i < 120; ++i)
      tree.Write("slot" + std::to_string(i % 30) + "/save" + std::to_string(i), Noise(8192, i % 40));
    const auto contents = tree.Contents();
    auto frm = std::make_unique<TfrmHVSave>();
    frm->show();
    // The files told since the click, or since the warning's Yes.
    int told = 0;
    const hv::TSDProgressEvent shown = frm->sopt->OnProgress;
    frm->sopt->OnProgress = [&told, shown](hv::TComponent* sender, int32_t processed, int32_t total) {
      shown(sender, processed, total);
      ++told;
    };
    bool warned = false;
    const hvtest::TStep answer = [&] {
      auto* box = ModalBox<hv::TWarningBox>("WarningBox");
      if (!box) return false;
      warned = true;
      told = 0;
      // While reading, the warning must not come; if it does, it is answered No.
      (duringRun ? box->YesButton() : box->NoButton())->click();
      return true;
    };
    {
      TModalScript script({hvtest::ChooseFolder(*frm, tree.Root()), answer});
      frm->Button1->click();
      if (duringRun) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the warning";
      }
      // Each file's progress waits for the window: the worker is at most one file further.
      ASSERT_TRUE(QTest::qWaitFor([&] { return told >= 1; }, kRunTimeoutMs)) << "the first file";
      frm->close();
      frm.reset();  // returns once the worker has stopped: it queues nothing after this
      hvtest::DeliverQueuedEvents();  // a notification for the window that is gone would crash here
    }
    EXPECT_EQ(warned, duringRun) << "a warning only once the reading has ended";
    EXPECT_EQ(tree.Contents(), contents);
  }
}

}  // namespace

namespace {

constexpr uid_t kOrdinaryUser = 65534;

// Acts as an ordinary user (euid and egid 65534) for its lifetime when the test runs as
// root; an ordinary user running the tests is one already.
class TOrdinaryUser {
public:
  TOrdinaryUser() : FWasRoot(::geteuid() == 0) {
    if (!FWasRoot) return;
    EXPECT_EQ(::setegid(kOrdinaryUser), 0);
    EXPECT_EQ(::seteuid(kOrdinaryUser), 0);
  }
  ~TOrdinaryUser() {
    if (!FWasRoot) return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }

private:
  bool FWasRoot;
};

// The folders from the top to the tree may be searched by everyone.
void OpenToEveryone(const TTempTree& tree) {
  std::string path = tree.Root();
  while (path.size() > 1) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid()) ::chmod(path.c_str(), (st.st_mode & 07777) | 0711);
    path = path.substr(0, path.rfind('/'));
  }
  ::chmod(tree.Root().c_str(), 0755);
}

// The text of the warning box when Button1 goes to folder (chosen as user, or as the test
// itself), answering No; or the text of the error box that came instead.
struct TBoxSeen {
  bool Warning = false;
  QString Text;
};

TBoxSeen BoxAfterChoosing(TfrmHVSave& frm, const std::string& folder, bool asOrdinaryUser,
                          const std::function<void()>& beforeOk = nullptr) {
  TBoxSeen seen;
  std::optional<TOrdinaryUser> user;
  if (asOrdinaryUser) user.emplace();
  TModalScript script({[&] {
                         QDialog* dialog = frm.DirBrowseDialog1->OpenDialog();
                         if (!dialog || !dialog->isVisible()) return false;
                         EXPECT_TRUE(frm.DirBrowseDialog1->SelectPath(folder)) << folder;
                         if (beforeOk) beforeOk();
                         dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
                         return true;
                       },
                       [&] {
                         if (auto* box = ModalBox<hv::TWarningBox>("WarningBox")) {
                           seen = {true, box->Text()};
                           box->NoButton()->click();
                           return true;
                         }
                         if (auto* box = ModalBox<QMessageBox>("ExceptionBox")) {
                           seen = {false, box->text()};
                           EXPECT_EQ(box->icon(), QMessageBox::Critical);
                           box->button(QMessageBox::Ok)->click();
                           return true;
                         }
                         return false;
                       }});
  ClickAndWaitUntilIdle(frm, script);
  user.reset();
  return seen;
}

const QString kWarningLines = QString::fromLatin1(hv::kWarningText);

}  // namespace

// The warning names the chosen folder on a line of its own, decoded as the system shows
// names, whole when it fits and elided in the middle when it does not.
TEST(WindowRun, WarningNamesTheChosenFolder) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::string longName(100, 'L');
  struct TRow {
    const char* What;
    std::string Rel;
  };
  const TRow rows[] = {
      {"plain", "Halvane Saves"},
      {"not UTF-8", "caf\xe9 saves"},
      {"line break", "two\nlines"},
      {"long", longName + "/" + std::string(90, 'M') + "/end"},
  };
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  const QFontMetrics metrics(QApplication::font("QMessageBox"));
  const int wrapWidth = QGuiApplication::primaryScreen()->geometry().width() / 2;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    tree.MakeFolder(row.Rel);
    const std::string folder = tree.Path(row.Rel);
    ASSERT_LE(folder.size(), 255u);
    const TBoxSeen seen = BoxAfterChoosing(frm, folder, false);
    ASSERT_TRUE(seen.Warning) << seen.Text.toStdString();
    // The three lines, an empty one, the folder, an empty one, what the run will do.
    const QStringList lines = seen.Text.split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(QStringList(lines.mid(0, 3)).join('\n'), kWarningLines);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[5], "");
    const QString shown = QFile::decodeName(folder.c_str()).replace('\n', QChar::ReplacementCharacter);
    const QString& line = lines[4];
    EXPECT_LE(metrics.horizontalAdvance(line), wrapWidth);
    if (metrics.horizontalAdvance(shown) <= wrapWidth) {
      EXPECT_EQ(line, shown);
    } else {
      EXPECT_TRUE(line.contains(QChar(0x2026)));
      EXPECT_TRUE(shown.startsWith(line.section(QChar(0x2026), 0, 0)));
      EXPECT_TRUE(shown.endsWith(line.section(QChar(0x2026), 1)));
      EXPECT_TRUE(line.endsWith("MMM/end"));
    }
  }
}

// Before anything changes, a folder the user cannot reach, list or change gives an error
// box naming the cause. One that cannot be reached or listed is told first (the drive test
// would fail for that reason alone); then the permission to change files; then the drive.
TEST(WindowRun, FolderTheUserMayNotChangeGivesItsOwnErrorBox) {
  HV_REQUIRE_BTRFS();
  if (::geteuid() != 0) GTEST_SKIP() << "the folders are made by root for an ordinary user";
  const QString noPermission = QString::fromLatin1(hv::kNoPermissionMessage);
  const QString unreadable = "The files in the selected folder cannot be read: Permission denied.";
  const QString missing = "The selected folder cannot be reached: No such file or directory.";
  struct TRow {
    const char* What;
    bool Btrfs;
    mode_t Mode;
    bool RemovedBeforeOk;
    QString Message;
  };
  const TRow rows[] = {
      {"not writable", true, 0755, false, noPermission},
      {"not listable", true, 0311, false, unreadable},
      {"removed", true, 0755, true, missing},
      {"not writable, unsuitable drive", false, 0755, false, noPermission},
      {"not listable, unsuitable drive", false, 0311, false, unreadable},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TTempTree tree(row.Btrfs ? TBtrfsVolume::Shared().MountPoint() : "");
    tree.Write("game/slot1/world", kPlayer);
    tree.Write("game/slot2/world", kPlayer);
    OpenToEveryone(tree);
    const std::string folder = tree.Path("game");
    ASSERT_EQ(::chmod(folder.c_str(), row.Mode), 0);
    const auto listing = tree.Listing();
    TfrmHVSave frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    const auto removeIt = [&] {
      ::chmod(folder.c_str(), 0755);
      std::filesystem::remove_all(folder);
    };
    const TBoxSeen seen = BoxAfterChoosing(frm, folder, !row.RemovedBeforeOk, row.RemovedBeforeOk ? std::function<void()>(removeIt) : nullptr);
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(seen.Warning);
    EXPECT_EQ(seen.Text, row.Message);
    // BoxAfterChoosing found Button1 enabled after the click: no run was started.
    EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
    if (!row.RemovedBeforeOk) {
      EXPECT_EQ(tree.Listing(), listing);
    }
  }
}

// With "Compress" ticked and no way to read compressed sizes (an ordinary user), the
// warning says that the report will not show what compression saves.
TEST(WindowRun, WarningSaysWhenCompressionWillNotShowInTheReport) {
  HV_REQUIRE_BTRFS();
  if (::geteuid() != 0) GTEST_SKIP() << "the test compares root with an ordinary user";
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.Write("game/slot1/world", kPlayer);
  OpenToEveryone(tree);
  const std::string folder = tree.Path("game");
  ASSERT_EQ(::chown(folder.c_str(), kOrdinaryUser, kOrdinaryUser), 0);
  struct TRow {
    bool Ordinary, Compress, Note;
  };
  const TRow rows[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Ordinary ? "ordinary user" : "root") + (row.Compress ? ", compress" : ""));
    frm.chkCompress->setChecked(row.Compress);
    const TBoxSeen seen = BoxAfterChoosing(frm, folder, row.Ordinary);
    ASSERT_TRUE(seen.Warning) << seen.Text.toStdString();
    const QStringList lines = seen.Text.split('\n');
    ASSERT_EQ(lines.size(), row.Note ? 9 : 7);
    EXPECT_EQ(lines[4], QFile::decodeName(folder.c_str()));
    if (row.Note) {
      EXPECT_EQ(lines[7], "");
      EXPECT_EQ(lines[8], QString::fromLatin1(hv::kCompressedSizeNote));
    }
  }
}
