#pragma once
// Driving the window's modal boxes from a test: each step is tried from the event loop
// that is running (a modal box's own loop included) until it reports that it has acted.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/hvsavegameUnit1.h"

// Readable failure messages for the toolkit's strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace hvtest {

using TStep = std::function<bool()>;

// Runs the steps one after the other, each polled every few milliseconds until it returns
// true. A step that is still waiting after timeoutMs fails the test and closes whatever
// modal box is open, so that a wrong box cannot hang the test. The watchdog outlasts the
// last step: the box that step answered must close within timeoutMs as well (its modal
// loop then returns), else the test fails and the box is closed, so that an answer the
// box never took fails in timeoutMs instead of leaving the test waiting in the loop.
class TModalScript {
public:
  explicit TModalScript(std::vector<TStep> steps, int timeoutMs = 30000)
      : FSteps(std::move(steps)), FTimeoutMs(timeoutMs) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FClock.start();
    FTimer.start(10);
  }
  bool Done() const { return FNext == FSteps.size(); }

private:
  void Tick() {
    if (Done()) {
      WatchAnsweredBox();
      return;
    }
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (FSteps[FNext]()) {
      ++FNext;
      FClock.restart();
      if (Done()) FAnswered = modal;
    } else if (FClock.elapsed() > FTimeoutMs) {
      ADD_FAILURE() << "step " << FNext << " of the modal script never happened";
      FNext = FSteps.size();
      if (QWidget* open = QApplication::activeModalWidget()) open->close();
    }
  }

  void WatchAnsweredBox() {
    if (!FAnswered || !FAnswered->isVisible()) {
      FTimer.stop();
    } else if (FClock.elapsed() > FTimeoutMs) {
      ADD_FAILURE() << "the modal box " << FAnswered->objectName().toStdString()
                    << " was answered by the last step of the modal script but never closed";
      FTimer.stop();
      FAnswered->close();
    }
  }

  std::vector<TStep> FSteps;
  size_t FNext = 0;
  int FTimeoutMs;
  QTimer FTimer;
  QElapsedTimer FClock;
  QPointer<QWidget> FAnswered;  // the modal box open when the last step acted
};

// Delivers every event queued so far, and those that their handlers queue, without
// waiting for more: what a finished worker left queued for the window has then arrived.
inline void DeliverQueuedEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The number of the line at the top of the text box's view.
inline int TopVisibleLine(const QPlainTextEdit& box) { return box.cursorForPosition(QPoint(4, 4)).blockNumber(); }

// Where line n of the text box stands, in its viewport's coordinates.
inline QRect LineRect(const QPlainTextEdit& box, int n) {
  return box.cursorRect(QTextCursor(box.document()->findBlockByNumber(n)));
}

// The open modal box of that object name, or nullptr.
template <typename T = QWidget>
T* ModalBox(const char* objectName) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible() || modal->objectName() != QLatin1String(objectName)) return nullptr;
  return dynamic_cast<T*>(modal);
}

// A step that answers the open folder dialog with path (through its tree and OK button).
inline TStep ChooseFolder(hv::TfrmHVSave& frm, std::string path) {
  return [&frm, path] {
    QDialog* dialog = frm.DirBrowseDialog1->OpenDialog();
    if (!dialog || !dialog->isVisible()) return false;
    EXPECT_TRUE(frm.DirBrowseDialog1->SelectPath(path)) << path;
    auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"));
    EXPECT_NE(ok, nullptr);
    if (ok) ok->click();
    return true;
  };
}

// A step that cancels the open folder dialog.
inline TStep CancelFolderDialog(hv::TfrmHVSave& frm) {
  return [&frm] {
    QDialog* dialog = frm.DirBrowseDialog1->OpenDialog();
    if (!dialog || !dialog->isVisible()) return false;
    auto* cancel = dialog->findChild<QAbstractButton*>(QStringLiteral("cancelButton"));
    EXPECT_NE(cancel, nullptr);
    if (cancel) cancel->click();
    return true;
  };
}

}  // namespace hvtest
