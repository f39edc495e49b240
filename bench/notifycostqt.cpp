// notifycostqt: the replacement pass's synchronous progress notification with the Qt
// event loop as the receiver, as in the window: the notification layer wakes Qt through
// SetMessageWaker, Qt runs the layer's queue from its loop, and the handler sets a
// progress bar's range and position as the window's progress handler does. Also with a
// bare QCoreApplication loop and no widget, to tell the loop's share from the widget's.
//
// Runs under QT_QPA_PLATFORM=offscreen unless a platform is set.
//
// Usage: notifycostqt [--count N] [--run-seconds T] [--gap-us G]
#include <QApplication>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/notifytiming.h"
#include "engine/savegameutils.h"

namespace {

// Sends the notifications from a worker thread once the loop runs, then ends the loop;
// returns the worker's time.
hvbench::TNotifyTiming TimeWithQtLoop(QCoreApplication& app, hv::THVSaveGameOpt& sopt,
                                      const hvbench::TNotifyOptions& options) {
  hvbench::TNotifyTiming timing;
  std::thread worker;
  QTimer::singleShot(0, &app, [&] {
    worker = std::thread([&] {
      timing = hvbench::SendProgress(sopt.WindowHandle(), options);
      QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
  });
  app.exec();
  worker.join();
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  hvbench::TNotifyOptions options;
  if (!hvbench::ParseNotifyOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: notifycostqt [--count N] [--run-seconds T] [--gap-us G]\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  hv::SetMessageWaker([] { QMetaObject::invokeMethod(qApp, [] { hv::ProcessMessages(); }, Qt::QueuedConnection); });

  hv::THVSaveGameOpt sopt(nullptr);
  int32_t position = 0;
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t) { position = processed; };
  hvbench::PrintNotifyCost("worker -> Qt loop", TimeWithQtLoop(app, sopt, options), options);

  QProgressBar pbProgress;
  pbProgress.resize(537, 17);
  pbProgress.setTextVisible(false);  // as in the window's layout: no percentage text
  pbProgress.show();
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
    pbProgress.setMinimum(0);
    pbProgress.setMaximum(total);
    pbProgress.setValue(processed);
  };
  hvbench::PrintNotifyCost("worker -> Qt loop + bar", TimeWithQtLoop(app, sopt, options), options);
  hv::SetMessageWaker({});
  return position == options.Count && pbProgress.value() == options.Count ? 0 : 1;
}
