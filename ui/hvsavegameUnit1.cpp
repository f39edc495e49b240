#include "ui/hvsavegameUnit1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWindow>

#include <QFile>

#include "engine/previewtext.h"
#include "engine/reportformat.h"
#include "engine/runcheck.h"
#include "engine/windowlayout.h"
#include "base/exception.h"
#include "platform/notifywindow.h"
#include "ui/ApplicationErrors.h"
#include "ui/WarningBox.h"
#include "ui_hvsavegameUnit1.h"

// Resources of a static library are registered by name, outside any namespace.
static void InitWindowResources() { Q_INIT_RESOURCE(hvsavegameopt); }

namespace hv {

namespace {

// Files are compressed by the file system here, not by NTFS.
const char* const kCompressHint = "Checked = unique files are compressed.";

// The warning's three lines, then the chosen folder on a line of its own, what the plan
// will do, and each note the checks add, each set apart by an empty line so that the
// folder does not read as part of the question.
QString WarningFor(const std::string& folder, const std::string& preview, const std::vector<std::string>& notes) {
  QString text = QString::fromLatin1(kWarningText) + QLatin1String("\n\n") + WarningBoxLine(QFile::decodeName(folder.c_str())) +
                 QLatin1String("\n\n") + QString::fromStdString(preview);
  for (const std::string& note : notes) text += QLatin1String("\n\n") + QString::fromStdString(note);
  return text;
}

// The notification windows of this (the window) thread are served by the toolkit's
// event loop: a sending worker posts one call of ProcessMessages to the application
// object, and waits until it has run.
void DispatchMessagesInEventLoop() {
  SetMessageWaker([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { ProcessMessages(); }, Qt::QueuedConnection);
  });
}

// True when the caption stands inside the control's room for it with padding pixels to
// spare at each end (a caption that reaches the frame looks cut even when it is not).
bool CaptionFits(const QAbstractButton& button, QStyle::SubElement contents, int padding) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QRect room = button.style()->subElementRect(contents, &option, &button);
  const QFontMetrics metrics = button.fontMetrics();
  return metrics.horizontalAdvance(button.text()) + 2 * padding <= room.width() && metrics.height() <= room.height();
}

bool ReportFits(const QPlainTextEdit& box) {
  const QFontMetrics metrics = box.fontMetrics();
  const int margin = static_cast<int>(box.document()->documentMargin() + 0.5);
  // With its scroll bars off the text box's viewport is its frame's inside.
  const QSize room = box.contentsRect().size() - QSize(2 * margin, 2 * margin);
  return kReportLines * metrics.lineSpacing() <= room.height() &&
         metrics.horizontalAdvance(QString::fromLatin1(kWidestSizeLine)) <= room.width() &&
         metrics.horizontalAdvance(QString::fromLatin1(kWidestCountLine)) <= room.width();
}

}  // namespace

TfrmHVSave::TfrmHVSave(QWidget* parent) : QWidget(parent), TComponent(nullptr), FLayout(std::make_unique<Ui::TfrmHVSave>()) {
  InitWindowResources();
  FLayout->setupUi(this);
  FOuterSize = size();
  Button1 = FLayout->Button1;
  pbProgress = FLayout->pbProgress;
  mmoStatus = FLayout->mmoStatus;
  chkCompress = FLayout->chkCompress;
  btnRestore = FLayout->btnRestore;
  setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  // The report stands on the button-face colour, as the rest of the window does; the
  // text box's viewport (which the layout cannot name) paints its background.
  mmoStatus->viewport()->setBackgroundRole(QPalette::Button);
  chkCompress->setToolTip(QString::fromLatin1(kCompressHint));
  FitFont();

  DirBrowseDialog1 = std::make_unique<TDirBrowseDialog>(this);
  DirBrowseDialog1->SetTitle(kDirBrowseDialog1.Title);
  DirBrowseDialog1->SetCentered(kDirBrowseDialog1.Centered);
  DirBrowseDialog1->SetStatusMsg(kDirBrowseDialog1.StatusMsg);
  DirBrowseDialog1->SetFSAncestors(kDirBrowseDialog1.FSAncestors);
  DirBrowseDialog1->SetBelowDomain(kDirBrowseDialog1.BelowDomain);
  DirBrowseDialog1->SetRootDir(kDirBrowseDialog1.RootDir);

  DispatchMessagesInEventLoop();
  sopt = std::make_unique<THVSaveGameOpt>(this);
  sopt->OnProgress = [this](TComponent* Sender, int32_t FilesProcessed, int32_t TotalFiles) {
    soptProgress(Sender, FilesProcessed, TotalFiles);
  };
  sopt->OnPlanned = [this](TComponent* Sender) { soptPlanned(Sender); };
  sopt->OnCompleted = [this](TComponent* Sender) { soptCompleted(Sender); };
  CreateRestore();

  connect(Button1, &QPushButton::clicked, this, [this] { HandleControlEvent([this] { Button1Click(Button1); }); });
  connect(btnRestore, &QPushButton::clicked, this, [this] { HandleControlEvent([this] { btnRestoreClick(btnRestore); }); });
  ReadDecimalSeparator();
}

TfrmHVSave::~TfrmHVSave() {
  // The optimizer goes first: it releases its notification window (so no handler runs
  // on a half-destroyed window) and stops its worker between two files; so does the
  // restore.
  srestore.reset();
  sopt.reset();
  DirBrowseDialog1.reset();
}

void TfrmHVSave::Button1Click(QObject*) {
  if (!DirBrowseDialog1->Execute()) return;
  const std::string folder = DirBrowseDialog1->DirName();
  const bool compress = chkCompress->isChecked();
  const TRunCheck check =
      CheckRun(folder, {compress, false}, [this](const std::string& path) { return TDriveCheck(sopt->CheckDrive(path)); });
  if (!check.MayRun()) throw Exception(WindowRefusalText(check));
  // The tree is read before the warning, with the controls disabled as during a run.
  EnableControls(false);
  FPlanFolder = folder;
  FPlanCompress = compress;
  FPlanNotes = check.Notes;
  sopt->Plan(RunPath(folder), compress);
}

void TfrmHVSave::soptPlanned(TComponent*) {
  // Asked from the window's own event, after this handler has returned: the reading's
  // worker is not kept waiting while the warning is open.
  QTimer::singleShot(0, this, [this] { AskAndApply(); });
}

void TfrmHVSave::AskAndApply() {
  if (!sopt->HasPlan()) {
    EnableControls(true);
    return;
  }
  const TNumberSeparators separators{locale().groupSeparator().toStdString(), FDecimalSeparator};
  const std::string preview = PreviewLine(sopt->PlanSummary(), FPlanCompress, separators);
  if (WarningYesNo(WarningFor(FPlanFolder, preview, FPlanNotes), this) != TModalResult::Yes) {
    sopt->DiscardPlan();
    EnableControls(true);
    return;
  }
  // The same path and option as planned: the run applies the plan just shown.
  sopt->Optimize(RunPath(FPlanFolder), FPlanCompress);
}

void TfrmHVSave::EnableControls(bool enabled) {
  chkCompress->setEnabled(enabled);
  Button1->setEnabled(enabled);
  btnRestore->setEnabled(enabled);
}

void TfrmHVSave::soptProgress(TComponent*, int32_t FilesProcessed, int32_t TotalFiles) {
  pbProgress->setMinimum(0);
  pbProgress->setMaximum(TotalFiles);
  pbProgress->setValue(FilesProcessed);
}

void TfrmHVSave::soptCompleted(TComponent*) {
  ShowReport(RunReportLines(*sopt, FDecimalSeparator));
  EnableControls(true);
}

void TfrmHVSave::ShowReport(const std::vector<std::string>& lines) {
  mmoStatus->clear();
  for (const std::string& line : lines) {
    mmoStatus->moveCursor(QTextCursor::End);
    mmoStatus->insertPlainText(QString::fromStdString(line) + QLatin1Char('\n'));
  }
  // Straight to the text box, as the keyboard would: the caret climbs from the empty
  // last line to the first, and the top of the report comes into view.
  for (size_t i = 0; i < lines.size(); ++i) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(mmoStatus, &press);
    QCoreApplication::sendEvent(mmoStatus, &release);
  }
}

void TfrmHVSave::ReadDecimalSeparator() {
  FDecimalSeparator = DecimalSeparatorFrom(locale().decimalPoint().toStdString());
}

void TfrmHVSave::FitFont() {
  // Where the system lacks the stored family, its substitute may be wider or taller:
  // then a condensed face, and after that smaller sizes, until every text is whole.
  const auto fits = [this] {
    return CaptionFits(*Button1, QStyle::SE_PushButtonContents, 2) && CaptionFits(*chkCompress, QStyle::SE_CheckBoxContents, 1) &&
           ReportFits(*mmoStatus);
  };
  if (fits()) return;
  QFont candidate = font();
  candidate.setStretch(QFont::SemiCondensed);
  for (qreal size = font().pointSizeF(); size >= 5.0; size -= 0.5) {
    candidate.setPointSizeF(size);
    setFont(candidate);
    if (fits()) return;
  }
}

bool TfrmHVSave::eventFilter(QObject* watched, QEvent* event) {
  // The stored size is the window's outer size, but the window manager's frame is known
  // only once it has framed the window, which it has done by the first exposure. Then,
  // before the user can have moved or sized it, the client area gives up the frame's room
  // and the window is centred again; after that the window stays where the user puts it.
  if (watched == windowHandle() && event->type() == QEvent::Expose && !FFramed && windowHandle()->isExposed()) {
    FFramed = true;
    windowHandle()->removeEventFilter(this);
    if (!FrameRoom().isNull()) PlaceOnScreen();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmHVSave::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) ReadDecimalSeparator();
  QWidget::changeEvent(event);
}

void TfrmHVSave::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FPlaced) {
    FPlaced = true;
    PlaceOnScreen();
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
  }
}

QSize TfrmHVSave::FrameRoom() const {
  // The window's own record is fresh: the widget's copy of the frame is updated only when
  // the window is next moved or sized.
  if (const QWindow* window = windowHandle()) {
    const QMargins frame = window->frameMargins();
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
  }
  return frameGeometry().size() - size();
}

void TfrmHVSave::PlaceOnScreen() {
  // The client area is placed itself, from the window's fresh record of the frame: the
  // widget's position still counts the frame it had before the window manager framed it
  // (none) until the window manager reports the frame's place, and a move to where the
  // widget thinks the window already is would not be sent.
  QRect outer(QPoint(), FOuterSize);
  outer.moveCenter(screen()->geometry().center());
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), FOuterSize - FrameRoom()));
}

}  // namespace hv
