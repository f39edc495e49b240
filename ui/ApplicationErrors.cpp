#include "ui/ApplicationErrors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "engine/programtexts.h"

namespace hv {

QString ApplicationTitle(const QString& programFilePath) {
  return QString::fromStdString(ApplicationTitle(programFilePath.toStdString()));
}

QString ApplicationTitle() { return ApplicationTitle(QCoreApplication::applicationFilePath()); }

QString ExceptionMessageText(const QString& message) {
  return QString::fromStdString(ExceptionMessageText(message.toStdString()));
}

void ShowException(const std::exception& error) {
  const QPointer<QWidget> wasActive = QApplication::activeWindow();
  // Like a box owned by the application rather than by one window: every enabled window
  // is disabled while it is open (a disabled parent keeps its explicitly disabled
  // children disabled when it is enabled again).
  std::vector<QPointer<QWidget>> disabled;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->isEnabled()) {
      window->setEnabled(false);
      disabled.emplace_back(window);
    }
  }
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                  ExceptionMessageText(QString::fromLocal8Bit(error.what())), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ExceptionBox"));
  box.exec();
  for (const QPointer<QWidget>& window : disabled)
    if (window) window->setEnabled(true);
  if (wasActive && wasActive->isVisible()) wasActive->activateWindow();
}

}  // namespace hv
