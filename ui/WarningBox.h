#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace hv {

// The answers of a message box.
enum class TModalResult { Yes, No, Cancel };

// The warning box: caption "Warning", the warning icon at the left of the text (lines
// separated by "\n", wrapped at half the screen's width), and below it the buttons
// "&Yes" and "&No", centred, in that order. Yes is the default button and has the focus;
// Escape answers No; closing the box from its title bar answers Cancel. It is set in the
// system's message font and placed at the centre of the screen. Window thread only.
class TWarningBox : public QDialog {
public:
  TWarningBox(const QString& text, QWidget* parent);

  // Shows the box modally and returns the answer.
  TModalResult Ask();

  QPushButton* YesButton() const { return FYesButton; }
  QPushButton* NoButton() const { return FNoButton; }
  QString Text() const;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  QLabel* FText = nullptr;
  QPushButton* FYesButton = nullptr;
  QPushButton* FNoButton = nullptr;
};

// line as a line of the warning box shows it whole: characters that would break it are
// replaced, and a line wider than the box's wrapping width is elided in the middle.
QString WarningBoxLine(const QString& line);

// Shows a warning box with text and returns the answer.
TModalResult WarningYesNo(const QString& text, QWidget* parent);

}  // namespace hv
