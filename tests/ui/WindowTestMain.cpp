// The window tests run real widgets: one application object for the whole binary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

namespace {

// The offscreen platform warns on every top-level window that it cannot pass size hints
// to a window manager it does not have; everything else is shown.
QtMessageHandler gDefaultHandler = nullptr;
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  gDefaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gDefaultHandler = qInstallMessageHandler(FilterMessages);
  QApplication application(argc, argv);
  // Reports are compared with "." as the separator unless a test chooses a locale.
  QLocale::setDefault(QLocale::c());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
