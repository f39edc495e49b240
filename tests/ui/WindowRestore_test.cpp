// Restore through the window as a person does it, on a tree that a run through the same
// window has linked: the folder dialog, the restore's own warning, the steps with the
// progress bar, and the restore's report. On a loop-mounted btrfs volume.
//
// The Win32 window's suite (tests/winui/WindowRestore_test.cpp) has the same test names;
// there the drive's free space is the system-call table's answer, since Wine's drives
// cannot be made small for a test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <random>
#include <regex>

#include "engine/restorereport.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"
#include "ui/ApplicationErrors.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/WarningBox.h"
#include "ui/hvsavegameUnit1.h"

namespace {

using hv::TfrmHVSave;
using hvtest::ModalBox;
using hvtest::TBtrfsVolume;
using hvtest::TModalScript;
using hvtest::TTempTree;

constexpr int kRunTimeoutMs = 120000;

std::string Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Three copies of one save, two of another, one file alone, and a copy under "Current",
// which a run leaves alone.
void FillSaves(TTempTree& tree) {
  const std::string world = Noise(1 << 20, 1);
  const std::string player = Noise(1 << 19, 2);
  tree.Write("slot1/world", world);
  tree.Write("slot1/player", player);
  tree.Write("slot2/world", world);
  tree.Write("slot2/player", player);
  tree.Write("slot3/world", world);
  tree.Write("notes", Noise(1 << 18, 3));
  tree.Write("Current/world", world);
}

std::vector<std::string> Lines(const QPlainTextEdit& box) {
  std::vector<std::string> lines;
  for (const QString& line : box.toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

// A step that answers the warning box, keeping its text.
hvtest::TStep AnswerWarning(const std::function<void(hv::TWarningBox&)>& answer, QString* text = nullptr) {
  return [answer, text] {
    auto* box = ModalBox<hv::TWarningBox>("WarningBox");
    if (!box) return false;
    if (text) *text = box->Text();
    answer(*box);
    return true;
  };
}

void Yes(hv::TWarningBox& box) { box.YesButton()->click(); }

// Clicks button, answering the folder dialog with folder and the warning with answer, and
// waits until the window's controls are enabled again (the run or restore completed).
void ThroughWindow(TfrmHVSave& frm, QPushButton* button, const std::string& folder,
                   const std::function<void(hv::TWarningBox&)>& answer, QString* warning = nullptr) {
  TModalScript script({hvtest::ChooseFolder(frm, folder), AnswerWarning(answer, warning)});
  button->click();
  // Returned with the run or restore started: no control starts another until it ends.
  EXPECT_FALSE(frm.Button1->isEnabled());
  EXPECT_FALSE(frm.chkCompress->isEnabled());
  EXPECT_FALSE(frm.btnRestore->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the warning answered";
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.btnRestore->isEnabled(); }, kRunTimeoutMs)) << "the controls enabled again";
  EXPECT_TRUE(frm.Button1->isEnabled());
  EXPECT_TRUE(frm.chkCompress->isEnabled());
}

// A linked tree: the run's report in the window, and the listing and contents the tree
// had before the run.
struct TLinkedTree {
  TTempTree Tree{TBtrfsVolume::Shared().MountPoint()};
  std::vector<std::pair<std::string, std::string>> Contents;
  std::vector<std::string> RunReport;
};

void LinkThroughWindow(TfrmHVSave& frm, TLinkedTree& linked) {
  FillSaves(linked.Tree);
  linked.Contents = linked.Tree.Contents();
  frm.chkCompress->setChecked(true);
  ThroughWindow(frm, frm.Button1, linked.Tree.Root(), Yes);
  linked.RunReport = Lines(*frm.mmoStatus);
  ASSERT_EQ(linked.RunReport.size(), 7u);
  ASSERT_EQ(linked.RunReport[4], "Duplicate Files Replaced: 3");
}

// No, Escape and the close box of the restore's warning change nothing: not the tree, not
// the report of the run.
TEST(WindowRestore, NoAnswerButYesChangesNothing) {
  HV_REQUIRE_BTRFS();
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  TLinkedTree linked;
  ASSERT_NO_FATAL_FAILURE(LinkThroughWindow(frm, linked));
  const auto listing = linked.Tree.Listing();
  const std::pair<const char*, std::function<void(hv::TWarningBox&)>> rows[] = {
      {"No", [](hv::TWarningBox& box) { box.NoButton()->click(); }},
      {"Escape", [](hv::TWarningBox& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Escape); }},
      {"CloseBox", [](hv::TWarningBox& box) { box.close(); }},
  };
  for (const auto& [name, answer] : rows) {
    SCOPED_TRACE(name);
    QString warning;
    ThroughWindow(frm, frm.btnRestore, linked.Tree.Root(), answer, &warning);
    EXPECT_EQ(linked.Tree.Listing(), listing);
    EXPECT_EQ(Lines(*frm.mmoStatus), linked.RunReport);
    // The restore's own warning: what it does, then the folder on a line of its own.
    const QStringList lines = warning.split('\n');
    ASSERT_EQ(lines.size(), 5) << warning.toStdString();
    EXPECT_TRUE(lines[0].startsWith("This will give every file in this folder")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("3 names get a file of their own, ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Do you wish to continue?");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], QFile::decodeName(linked.Tree.Root().c_str()));
  }
}

// Yes gives every name a file of its own with the bytes it had before the run, the
// progress bar ends full, and the report area shows the restore's lines.
TEST(WindowRestore, YesGivesEveryNameItsOwnFileAndTheReport) {
  HV_REQUIRE_BTRFS();
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  TLinkedTree linked;
  ASSERT_NO_FATAL_FAILURE(LinkThroughWindow(frm, linked));

  TModalScript script({hvtest::ChooseFolder(frm, linked.Tree.Root()), AnswerWarning(Yes)});
  frm.btnRestore->click();
  // The click returns with the restore started: the controls stay disabled until it ends.
  EXPECT_FALSE(frm.btnRestore->isEnabled());
  EXPECT_FALSE(frm.Button1->isEnabled());
  EXPECT_FALSE(frm.chkCompress->isEnabled());
  // Planning tells no steps: the bar runs without a position.
  EXPECT_EQ(frm.pbProgress->maximum(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the warning answered";
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.btnRestore->isEnabled(); }, kRunTimeoutMs)) << "the restore completed";

  EXPECT_EQ(linked.Tree.Contents(), linked.Contents);
  for (const auto& [rel, bytes] : linked.Contents) EXPECT_EQ(linked.Tree.Links(rel), 1u) << rel;
  // The new files may share their data with the old as clones, so the size after is the
  // volume's to tell: the report shows it as measured.
  std::vector<std::string> report = hv::RestoreReportLines(frm.srestore->Report, frm.DecimalSeparator());
  report.push_back("");
  EXPECT_EQ(Lines(*frm.mmoStatus), report);
  EXPECT_EQ(report[0], "Original Size On Disk: 1.75 MB.");
  EXPECT_GE(frm.srestore->Report.FinalSize, frm.srestore->Report.OriginalSize);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 2, report.end()),
            (std::vector<std::string>{"Total Files Processed: 6", "Names Given A File Of Their Own: 3",
                                      "Files Uncompressed: 3", ""}));
  EXPECT_GT(frm.pbProgress->maximum(), 0);
  EXPECT_EQ(frm.pbProgress->value(), frm.pbProgress->maximum());
  EXPECT_EQ(frm.mmoStatus->textCursor().blockNumber(), 0);

  // Once more: nothing is shared any longer, so nothing is done.
  ThroughWindow(frm, frm.btnRestore, linked.Tree.Root(), Yes);
  EXPECT_EQ(linked.Tree.Contents(), linked.Contents);
  const std::vector<std::string> again = Lines(*frm.mmoStatus);
  ASSERT_EQ(again.size(), 6u);
  EXPECT_EQ(again[3], "Names Given A File Of Their Own: 0");
  EXPECT_EQ(again[4], "Files Uncompressed: 0");
}

// Closing the window during a restore stops it between two files: every name keeps its
// content, and no temporary name is left.
TEST(WindowRestore, ClosingTheWindowDuringARestoreLosesNothing) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  for (int i = 0; i < 600; ++i) tree.Write("slot" + std::to_string(i % 30) + "/save" + std::to_string(i), Noise(8192, i % 40));
  const auto contents = tree.Contents();
  auto frm = std::make_unique<TfrmHVSave>();
  frm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
  ThroughWindow(*frm, frm->Button1, tree.Root(), Yes);
  ASSERT_EQ(tree.Links("slot1/save1"), 15u);
  TModalScript script({hvtest::ChooseFolder(*frm, tree.Root()), AnswerWarning(Yes)});
  frm->btnRestore->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the warning answered";
  // The warning set the bar back to 0: from 1 on it follows the restore's steps.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->pbProgress->value() >= 1; }, kRunTimeoutMs)) << "the first step";
  frm->close();
  frm.reset();  // returns once the worker has stopped: it queues nothing after this
  hvtest::DeliverQueuedEvents();
  EXPECT_EQ(tree.Contents(), contents);
  for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
}

// On a small volume whose data is stored compressed, a restore that switches compression
// off needs more room than there is: the error box names both sizes, and nothing changes.
TEST(WindowRestore, ARestoreThatCannotFitGivesTheErrorBoxAndChangesNothing) {
  TBtrfsVolume small({}, "compress=zstd", "128M");
  if (!small.Available()) GTEST_SKIP() << small.SkipReason();
  TTempTree tree(small.MountPoint());
  const std::string save = hvtest::Compressible(72 << 20);
  for (int i = 0; i < 2; ++i) tree.Write("save" + std::to_string(i), save);
  tree.HardLink("save0", "copy of save0");
  {
    const int mount = ::open(small.MountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(mount);
    ::close(mount);
  }
  const auto listing = tree.Listing();
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  frm.mmoStatus->setPlainText("the previous report");
  QString text;
  TModalScript script({hvtest::ChooseFolder(frm, tree.Root()), [&] {
                         auto* box = ModalBox<QMessageBox>("ExceptionBox");
                         if (!box) return false;
                         text = box->text();
                         EXPECT_EQ(box->windowTitle(), hv::ApplicationTitle());
                         EXPECT_EQ(box->icon(), QMessageBox::Critical);
                         box->button(QMessageBox::Ok)->click();
                         return true;
                       }});
  frm.btnRestore->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.Done(); }, kRunTimeoutMs)) << "the error box answered";
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.btnRestore->isEnabled(); }, kRunTimeoutMs)) << "the restore completed";
  EXPECT_TRUE(std::regex_match(text.toStdString(), std::regex("Restoring needs about 1[0-9]{2}\\.[0-9]{2} MB of free "
                                                              "space; this drive has [0-9]{1,3}\\.[0-9]{2} MB free\\.")))
      << text.toStdString();
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(frm.mmoStatus->toPlainText(), "the previous report");
  EXPECT_TRUE(frm.Button1->isEnabled());
  EXPECT_TRUE(frm.chkCompress->isEnabled());
}

}  // namespace
