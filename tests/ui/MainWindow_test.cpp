// The main window as its layout creates it, its warning box and the application's
// default exception handling, all as real widgets.
//
// A behaviour that the Win32 window's suites (tests/winui/MainWindow_test.cpp,
// WarningBox_test.cpp) test too has the same test name there; they say which of these
// tests have no counterpart there and why. The Win32 WarningBox suite splits
// ShowsTheWarningAndTakesEachAnswer into TakesEachAnswer and
// IsCentredWithTheIconLeftOfTheTextAndTheButtonsCentredBelow.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QTreeView>

#include "engine/windowlayout.h"
#include "base/exception.h"
#include "tests/support/temptree.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/ApplicationErrors.h"
#include "ui/DirBrowseModel.h"
#include "ui/WarningBox.h"
#include "ui/hvsavegameUnit1.h"

namespace {

using hv::TfrmHVSave;
using hvtest::ModalBox;
using hvtest::TModalScript;

QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

struct TControlRow {
  const char* Name;
  const char* ClassName;
  QRect Geometry;
  const char* Text;  // the caption, for the controls that have one
};

QRect RectOf(const hv::TPlace& place) { return QRect(place.Left, place.Top, place.Width, place.Height); }

const TControlRow kControls[] = {
    {"Button1", "QPushButton", RectOf(hv::kButton1Place), "Select Folder"},
    {"pbProgress", "QProgressBar", RectOf(hv::kProgressPlace), nullptr},
    {"mmoStatus", "QPlainTextEdit", RectOf(hv::kStatusPlace), nullptr},
    {"chkCompress", "QCheckBox", RectOf(hv::kCompressPlace), "Compress"},
    {"btnRestore", "QPushButton", RectOf(hv::kRestorePlace), "Restore..."},
};

TEST(MainWindow, ControlsStandWhereTheLayoutPutsThem) {
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  EXPECT_EQ(frm.objectName(), "frmHVSave");
  EXPECT_EQ(frm.windowTitle(), "HV Save Game Space Optimization");
  EXPECT_EQ(frm.frameGeometry().size(), RectOf(hv::kWindowPlace).size());
  const QPoint offCentre = frm.frameGeometry().center() - ScreenRect().center();
  EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
  // A sizeable window with the usual decorations (no customised title bar).
  EXPECT_EQ(frm.windowType(), Qt::Window);
  EXPECT_FALSE(frm.windowFlags().testFlag(Qt::CustomizeWindowHint));
  EXPECT_LT(frm.minimumSize().width(), frm.maximumSize().width());

  const QWidget* byMember[] = {frm.Button1, frm.pbProgress, frm.mmoStatus, frm.chkCompress, frm.btnRestore};
  static_assert(std::size(byMember) == std::size(kControls));
  for (size_t i = 0; i < std::size(kControls); ++i) {
    const TControlRow& row = kControls[i];
    SCOPED_TRACE(row.Name);
    auto* control = frm.findChild<QWidget*>(QLatin1String(row.Name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, byMember[i]);
    EXPECT_EQ(control->parentWidget(), &frm);
    EXPECT_TRUE(control->inherits(row.ClassName));
    EXPECT_EQ(control->geometry(), row.Geometry);
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->font(), frm.font());
    if (row.Text) {
      EXPECT_EQ(static_cast<QAbstractButton*>(control)->text(), row.Text);
    }
  }

  // The controls do not follow the window's size.
  frm.resize(900, 500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.size() == QSize(900, 500); })) << "the window taking its new size";
  hvtest::DeliverQueuedEvents();  // a layout would act on what the resize queued
  for (const TControlRow& row : kControls)
    EXPECT_EQ(frm.findChild<QWidget*>(QLatin1String(row.Name))->geometry(), row.Geometry) << row.Name;
}

// The stored size is the outer one: with a window manager's frame the client area gives
// up the frame's room. The window is centred when first shown and never again: moving or
// sizing it afterwards leaves it where the user put it. (Under the offscreen platform the
// window has no frame; tests/ui/under-window-manager.sh runs this test with one.)
//
// A window manager answers each request to move or size the window asynchronously, but
// in the order of the requests. So the answer to the program's placement at the first
// exposure is waited for, and a jump back that a move or a size change made the program
// ask for would be answered before the test's next request is: each step waits for the
// answer to its own request, then checks that nothing else has moved.
TEST(MainWindow, PlacedAtTheCentreOnceAndThenLeftWhereTheUserPutsIt) {
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  const QSize outer = RectOf(hv::kWindowPlace).size();
  const auto offCentre = [&] { return frm.frameGeometry().center() - ScreenRect().center(); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.frameGeometry().size() == outer && offCentre().manhattanLength() <= 2; }))
      << "the window centred at its outer size; it is " << frm.frameGeometry().width() << "x"
      << frm.frameGeometry().height() << ", off the centre by " << offCentre().x() << "," << offCentre().y();
  const QSize frame = frm.frameGeometry().size() - frm.size();
  EXPECT_EQ(frm.size(), outer - frame);

  const QPoint movedTo = frm.pos() + QPoint(37, 23);
  frm.move(movedTo);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.pos() == movedTo; })) << "the window moved";
  EXPECT_EQ(frm.frameGeometry().size(), outer);

  const QSize sizedTo = frm.size() + QSize(50, 40);
  frm.resize(sizedTo);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.size() == sizedTo; })) << "the window sized";
  EXPECT_EQ(frm.pos(), movedTo);

  const QPoint movedAgain = movedTo + QPoint(-11, 7);
  frm.move(movedAgain);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.pos() == movedAgain; })) << "the window moved again";
  EXPECT_EQ(frm.size(), sizedTo);
}

TEST(MainWindow, ControlsStartWithTheirStoredSettings) {
  TfrmHVSave frm;
  EXPECT_EQ(frm.pbProgress->minimum(), 0);
  EXPECT_EQ(frm.pbProgress->maximum(), 100);
  EXPECT_EQ(frm.pbProgress->value(), 0);

  EXPECT_TRUE(frm.mmoStatus->isReadOnly());
  EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
  EXPECT_EQ(frm.mmoStatus->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(frm.mmoStatus->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(frm.mmoStatus->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  EXPECT_FALSE(frm.chkCompress->isChecked());
  // Files are compressed by the file system on this system, not by NTFS.
  EXPECT_EQ(frm.chkCompress->toolTip(), "Checked = unique files are compressed.");
  EXPECT_TRUE(frm.toolTip().isEmpty());  // the check box's own tip, not the window's

  const QIcon mainIcon(QStringLiteral(":/MAINICON"));
  ASSERT_FALSE(mainIcon.isNull());
  EXPECT_EQ(frm.windowIcon().pixmap(32).toImage(), mainIcon.pixmap(32).toImage());

  const auto& dialog = *frm.DirBrowseDialog1;
  EXPECT_EQ(dialog.Owner(), &frm);
  EXPECT_EQ(dialog.Title(), "Select your Halvane Folder");
  EXPECT_TRUE(dialog.Centered());
  EXPECT_FALSE(dialog.StatusMsg());
  EXPECT_FALSE(dialog.FSAncestors());
  EXPECT_FALSE(dialog.BelowDomain());
  EXPECT_FALSE(dialog.RootDir());
  EXPECT_FALSE(dialog.NewStyle());
  EXPECT_TRUE(dialog.StartDir().empty());
  EXPECT_TRUE(dialog.DirName().empty());
  EXPECT_EQ(dialog.UserFlag(), hv::TBDirFlag::bifBrowseFolders);
  EXPECT_EQ(dialog.StartFlag(), hv::TBStartFlag::ciNone);
  EXPECT_FALSE(dialog.OnItemSelect);

  EXPECT_EQ(frm.sopt->Owner(), &frm);
  EXPECT_TRUE(frm.sopt->OnProgress);
  EXPECT_TRUE(frm.sopt->OnCompleted);
  EXPECT_EQ(frm.srestore->Owner(), &frm);
  EXPECT_TRUE(frm.srestore->OnPlanned);
  EXPECT_TRUE(frm.srestore->OnProgress);
  EXPECT_TRUE(frm.srestore->OnCompleted);
}

TEST(MainWindow, TabOrderFollowsTheLayout) {
  TfrmHVSave frm;
  QStringList order;
  QWidget* w = frm.Button1;
  do {
    for (const TControlRow& row : kControls)
      if (w->objectName() == QLatin1String(row.Name) && !order.contains(w->objectName())) order << w->objectName();
    w = w->nextInFocusChain();
  } while (w != frm.Button1);
  EXPECT_EQ(order, QStringList({"Button1", "pbProgress", "mmoStatus", "chkCompress", "btnRestore"}));
  // The progress bar has its place in the order but takes no focus.
  EXPECT_EQ(frm.pbProgress->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(frm.Button1->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_NE(frm.mmoStatus->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_NE(frm.chkCompress->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_NE(frm.btnRestore->focusPolicy() & Qt::TabFocus, 0);
}

// Tab and Shift+Tab go round every control that takes the focus, both ways, and the
// read-only report box lets them go on instead of taking them as text.
TEST(MainWindow, TabAndShiftTabGoRoundEveryControlBothWays) {
  TfrmHVSave frm;
  frm.show();
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
  frm.Button1->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Button1->hasFocus(); })) << "the focus on Button1";
  const QWidget* order[] = {frm.Button1, frm.mmoStatus, frm.chkCompress, frm.btnRestore};
  constexpr int n = static_cast<int>(std::size(order));
  const auto press = [&](bool shift, const QWidget* expected) {
    QTest::keyClick(QApplication::focusWidget(), shift ? Qt::Key_Backtab : Qt::Key_Tab,
                    shift ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), expected)
        << (shift ? "Shift+Tab" : "Tab") << " to " << expected->objectName().toStdString();
  };
  for (int i = 1; i <= n; ++i) press(false, order[i % n]);
  for (int i = n - 1; i >= 0; --i) press(true, order[i]);
  EXPECT_TRUE(frm.mmoStatus->toPlainText().isEmpty());
}

// The stored family at its size where the system has it; otherwise whatever substitute
// the window settled on must show every text whole.
TEST(MainWindow, FontShowsEveryTextWhole) {
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  EXPECT_EQ(frm.font().family(), "MS Sans Serif");
  if (QFontInfo(frm.font()).family() == "MS Sans Serif") {
    EXPECT_EQ(frm.font().pointSize(), 8);
  } else {
    EXPECT_LE(frm.font().pointSizeF(), 8.0);
  }
  EXPECT_FALSE(frm.font().bold());
  EXPECT_FALSE(frm.font().italic());

  const auto expectWhole = [](QAbstractButton* button, QStyle::SubElement contents) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(contents, &option, button);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room.width()) << button->objectName().toStdString();
    EXPECT_LE(button->fontMetrics().height(), room.height()) << button->objectName().toStdString();
  };
  expectWhole(frm.Button1, QStyle::SE_PushButtonContents);
  expectWhole(frm.chkCompress, QStyle::SE_CheckBoxContents);
  expectWhole(frm.btnRestore, QStyle::SE_PushButtonContents);

  // The six lines of a report with the widest values all stand inside the text box.
  frm.sopt->OriginalSize = INT64_MIN;
  frm.sopt->FinalSize = 0;
  frm.sopt->TotalFileCount = INT32_MIN;
  frm.sopt->DuplicatesReplaced = 0;
  frm.soptCompleted(frm.sopt.get());
  const QPlainTextEdit& box = *frm.mmoStatus;
  EXPECT_EQ(hvtest::TopVisibleLine(box), 0);
  for (int line = 0; line < 6; ++line) {
    SCOPED_TRACE(line);
    const QRect place = hvtest::LineRect(box, line);
    EXPECT_GE(place.top(), 0);
    EXPECT_LE(place.bottom(), box.viewport()->height());
    const QString text = box.document()->findBlockByNumber(line).text();
    EXPECT_LE(place.left() + box.fontMetrics().horizontalAdvance(text), box.viewport()->width());
  }
}

TEST(MainWindow, TextBoxIsOnTheButtonFaceColour) {
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  const QImage image = frm.mmoStatus->viewport()->grab().toImage();
  const QColor buttonFace = frm.mmoStatus->palette().color(QPalette::Button);
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), buttonFace);
  EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), buttonFace);
}

// The folder dialog opens on the user's home folder: Enter and Enter must not run over
// the whole system. The tree still starts at the top.
TEST(MainWindow, FolderDialogOpensOnTheHomeFolder) {
  hvtest::TTempTree tree;
  tree.MakeFolder("home/player/.local/share/Halvane");
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", tree.Path("home/player").c_str());
  TfrmHVSave frm;
  frm.show();
  std::string selected;
  bool okEnabled = false;
  QString topName;
  TModalScript script({[&] {
    QDialog* dialog = frm.DirBrowseDialog1->OpenDialog();
    if (!dialog || !dialog->isVisible()) return false;
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("folderTree"));
    const auto* model = static_cast<const hv::TDirBrowseModel*>(view->model());
    selected = model->Item(view->currentIndex())->Path;
    topName = model->TopIndex().data().toString();
    okEnabled = dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->isEnabled();
    dialog->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
    return true;
  }});
  frm.Button1->click();
  qputenv("HOME", oldHome);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(selected, tree.Path("home/player"));
  EXPECT_EQ(topName, "/");
  EXPECT_TRUE(okEnabled);
}

// --- the warning box ---------------------------------------------------------------

struct TAnswerRow {
  const char* Name;
  std::function<void(hv::TWarningBox&)> Answer;
  hv::TModalResult Expected;
};

TEST(WarningBox, ShowsTheWarningAndTakesEachAnswer) {
  const TAnswerRow rows[] = {
      {"Yes", [](hv::TWarningBox& box) { box.YesButton()->click(); }, hv::TModalResult::Yes},
      {"Enter", [](hv::TWarningBox& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Return); }, hv::TModalResult::Yes},
      {"AltY", [](hv::TWarningBox& box) { QTest::keyClick(&box, Qt::Key_Y, Qt::AltModifier); }, hv::TModalResult::Yes},
      {"No", [](hv::TWarningBox& box) { box.NoButton()->click(); }, hv::TModalResult::No},
      {"Escape", [](hv::TWarningBox& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Escape); }, hv::TModalResult::No},
      {"CloseBox", [](hv::TWarningBox& box) { box.close(); }, hv::TModalResult::Cancel},
  };
  TfrmHVSave frm;
  frm.show();
  for (const TAnswerRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TModalScript script({[&] {
      auto* box = ModalBox<hv::TWarningBox>("WarningBox");
      // A person answers the box that has the keyboard; a mnemonic such as Alt+Y reaches
      // only the active window, which the box becomes some time after it is shown.
      if (!box || !box->isActiveWindow()) return false;
      EXPECT_EQ(box->windowTitle(), "Warning");
      EXPECT_EQ(box->Text(), QString::fromLatin1(hv::kWarningText));
      EXPECT_EQ(box->Text().split('\n'),
                QStringList({"This will replace all the duplicate files in this folder and all subfolders with hard links.",
                             "This may cause unpredictable results in things other than Halvane saved games.",
                             "This operation will be permanent. Do you wish to continue?"}));
      EXPECT_TRUE(box->isModal());
      EXPECT_EQ(box->YesButton()->text(), "&Yes");
      EXPECT_EQ(box->NoButton()->text(), "&No");
      EXPECT_TRUE(box->YesButton()->isDefault());
      EXPECT_EQ(box->focusWidget(), box->YesButton());
      // Yes then No, side by side and centred below the text.
      const QRect yes = box->YesButton()->geometry();
      const QRect no = box->NoButton()->geometry();
      EXPECT_LT(yes.right(), no.left());
      EXPECT_EQ(yes.top(), no.top());
      EXPECT_LE(std::abs(yes.left() - (box->width() - 1 - no.right())), 1);
      auto* text = box->findChild<QLabel*>(QStringLiteral("textLabel"));
      auto* icon = box->findChild<QLabel*>(QStringLiteral("iconLabel"));
      EXPECT_LE(text->width(), ScreenRect().width() / 2 + 1);
      EXPECT_FALSE(icon->pixmap().isNull());
      EXPECT_LT(icon->geometry().right(), text->geometry().left());
      EXPECT_LT(text->geometry().bottom(), yes.top());
      EXPECT_EQ(box->font(), QApplication::font("QMessageBox"));
      const QPoint offCentre = box->frameGeometry().center() - ScreenRect().center();
      EXPECT_LE(offCentre.manhattanLength(), 2);
      row.Answer(*box);
      return true;
    }});
    EXPECT_EQ(hv::WarningYesNo(QString::fromLatin1(hv::kWarningText), &frm), row.Expected);
    EXPECT_TRUE(script.Done());
  }
}

// --- the application's default exception handling ---------------------------------

// The rules are the engine's (tests/engine/programtexts_test.cpp); here, that the
// toolkit's strings reach them and come back as UTF-8.
TEST(ApplicationErrors, TitleAndMessageRulesTakeTheToolkitsStrings) {
  EXPECT_EQ(hv::ApplicationTitle(QString::fromUtf8("/x/\xC3\x84\xC3\x96\xC3\x9C.bin")),
            QString::fromUtf8("\xC3\x84\xC3\xB6\xC3\xBC"));
  EXPECT_EQ(hv::ExceptionMessageText(QString::fromUtf8("gr\xC3\xBCn")), QString::fromUtf8("gr\xC3\xBCn."));
}

TEST(ApplicationErrors, ExceptionFromAHandlerIsShownAndTheLoopGoesOn) {
  TfrmHVSave frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  frm.activateWindow();
  bool sawBox = false;
  TModalScript script({[&] {
    auto* box = ModalBox<QMessageBox>("ExceptionBox");
    if (!box) return false;
    sawBox = true;
    EXPECT_EQ(box->windowTitle(), hv::ApplicationTitle());
    EXPECT_EQ(box->windowTitle(), "hv_window_tests");
    EXPECT_EQ(box->text(), "The save slot is locked.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->parentWidget(), nullptr);  // the application's, not the window's
    EXPECT_FALSE(frm.isEnabled());
    box->button(QMessageBox::Ok)->click();
    return true;
  }});
  frm.chkCompress->setEnabled(false);
  hv::HandleControlEvent([] { throw hv::Exception("The save slot is locked"); });
  EXPECT_TRUE(sawBox);
  EXPECT_TRUE(frm.isEnabled());
  EXPECT_TRUE(frm.Button1->isEnabled());
  EXPECT_FALSE(frm.chkCompress->isEnabled());  // disabled before the box, so still disabled
}

}  // namespace
