// Runs through the window as a person does: the folder dialog, the drive test, the
// warning, the run in the worker with the progress bar, and the report. The runs that
// change a folder use a loop-mounted btrfs volume.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <random>

#include "tests/support/btrfsvolume.h"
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

// A step that answers the warning box with Yes.
hvtest::TStep AnswerWarningYes() {
  return [] {
    auto* box = ModalBox<hv::TWarningBox>("WarningBox");
    if (!box) return false;
    box->YesButton()->click();
    return true;
  };
}

// Starts a run with Button1 on path, answering the dialog and the warning, and checks
// that the controls are disabled while it runs; returns when the report is shown.
void RunThroughWindow(TfrmHVSave& frm, const std::string& path) {
  TModalScript script({hvtest::ChooseFolder(frm, path), AnswerWarningYes()});
  frm.Button1->click();
  ASSERT_TRUE(script.Done());
  EXPECT_FALSE(frm.Button1->isEnabled());
  EXPECT_FALSE(frm.chkCompress->isEnabled());
  EXPECT_TRUE(frm.mmoStatus->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Button1->isEnabled(); }, kRunTimeoutMs));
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
// with the drive message; no file touched, no warning, the controls enabled.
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
    EXPECT_TRUE(frm.Button1->isEnabled());
    EXPECT_TRUE(frm.chkCompress->isEnabled());
    EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
    QTest::qWait(50);  // a run, had one started, would report by now
    EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(tree.Contents(), contents);
  }
}

// Cancelling the dialog, or answering the warning with No, Escape or the close box,
// starts nothing.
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
    frm.Button1->click();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(frm.Button1->isEnabled());
    EXPECT_TRUE(frm.chkCompress->isEnabled());
    QTest::qWait(50);
    EXPECT_EQ(frm.mmoStatus->toPlainText(), "the previous report");
    EXPECT_EQ(frm.pbProgress->value(), 0);
    EXPECT_EQ(tree.Listing(), listing);
  }
}

// Closing the window during a run ends it at once, and every name keeps its content.
TEST(WindowRun, ClosingTheWindowDuringARunLosesNothing) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  for (int i = 0; i < 600; ++i) tree.Write("slot" + std::to_string(i % 30) + "/save" + std::to_string(i), Noise(8192, i % 40));
  const auto contents = tree.Contents();
  auto frm = std::make_unique<TfrmHVSave>();
  frm->show();
  TModalScript script({hvtest::ChooseFolder(*frm, tree.Root()), AnswerWarningYes()});
  frm->Button1->click();
  ASSERT_TRUE(script.Done());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->pbProgress->value() >= 1; }, kRunTimeoutMs));
  frm->close();
  frm.reset();
  QTest::qWait(50);  // a notification after the window is gone would crash here
  EXPECT_EQ(tree.Contents(), contents);
}

}  // namespace
