/*
 * Builds a modal Yes/No warning and turns the way it was closed into a TModalResult. The
 * constructor lays out the box, and Ask runs it until a button, Escape or the title bar ends it
 * with a result code. WarningBoxLine prepares a single line beforehand, measured with the same
 * font and wrapping width as the box, so that it fits without wrapping.
 */
#include "ui/WarningBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace hv {

namespace {

// Both codes stay clear of QDialog's Rejected (0) and Accepted (1), so a close from the title bar,
// which gives 0, reaches Ask's default branch.
constexpr int kYesResult = 2;
constexpr int kNoResult = 3;

QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// The width at which the box wraps its text.
int WrapWidth() { return ScreenRect().width() / 2; }

}  // namespace

QString WarningBoxLine(const QString& line) {
  QString whole = line;
  // Replacement comes before measuring, since the substitute has a width of its own.
  for (QChar& c : whole)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QChar::ReplacementCharacter;
  const QFontMetrics metrics(QApplication::font("QMessageBox"));
  // On a screen 1920 pixels wide the limit is 960; cutting the middle keeps both ends of a path
  // readable.
  return metrics.elidedText(whole, Qt::ElideMiddle, WrapWidth());
}

TWarningBox::TWarningBox(const QString& text, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WarningBox"));
  setWindowTitle(QStringLiteral("Warning"));
  // Must precede the measuring of the text below, which uses the dialog's own font.
  setFont(QApplication::font("QMessageBox"));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("iconLabel"));
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));

  FText = new QLabel(text, this);
  FText->setObjectName(QStringLiteral("textLabel"));
  // A folder name that looks like markup is shown literally.
  FText->setTextFormat(Qt::PlainText);
  FText->setWordWrap(true);
  // The label is exactly as wide as its text wrapped at half the screen's width, so a
  // short text makes a narrow box and every line ends where its author ended it.
  const QRect wrapped = fontMetrics().boundingRect(QRect(0, 0, WrapWidth(), 1 << 20),
                                                   Qt::TextWordWrap, text);
  FText->setFixedWidth(wrapped.width() + 1);

  FYesButton = new QPushButton(QStringLiteral("&Yes"), this);
  FYesButton->setObjectName(QStringLiteral("yesButton"));
  FNoButton = new QPushButton(QStringLiteral("&No"), this);
  FNoButton->setObjectName(QStringLiteral("noButton"));
  FYesButton->setDefault(true);
  FYesButton->setFocus();
  connect(FYesButton, &QPushButton::clicked, this, [this] { done(kYesResult); });
  connect(FNoButton, &QPushButton::clicked, this, [this] { done(kNoResult); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(FYesButton);
  buttons->addWidget(FNoButton);
  buttons->addStretch(1);
  auto* grid = new QGridLayout(this);
  // The layout holds the dialog at its size hint, so the user cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setHorizontalSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this) * 2);
  grid->addWidget(icon, 0, 0, Qt::AlignTop);
  grid->addWidget(FText, 0, 1);
  grid->addLayout(buttons, 1, 0, 1, 2);
}

QString TWarningBox::Text() const { return FText->text(); }

TModalResult TWarningBox::Ask() {
  switch (exec()) {
    case kYesResult:
      return TModalResult::Yes;
    case kNoResult:
      return TModalResult::No;
    default:
      return TModalResult::Cancel;  // closed from the title bar
  }
}

void TWarningBox::keyPressEvent(QKeyEvent* event) {
  // Left to QDialog, Escape would reject with 0 and Ask would answer Cancel.
  if (event->matches(QKeySequence::Cancel)) {
    done(kNoResult);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TWarningBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // move() positions the outer frame, so the frame is centred, not the client area.
  QRect frame = frameGeometry();
  frame.moveCenter(ScreenRect().center());
  move(frame.topLeft());
}

TModalResult WarningYesNo(const QString& text, QWidget* parent) {
  TWarningBox box(text, parent);
  return box.Ask();
}

}  // namespace hv
