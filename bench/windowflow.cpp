// windowflow: times the window's whole run over FOLDER as a person starts it, with the
// warning answered at once: from the folder dialog's OK to the report, through the
// reading, the warning and the application of the plan. The window is the program's own
// (TfrmHVSave), on the offscreen platform unless one is set. Also tells where the time
// goes: each stage's wall clock, the progress notifications (how many, and the window
// thread's time inside their handler), and the CPU time of the window thread and of the
// whole process.
//
// Usage: windowflow [--compress] [--progress-steps N] FOLDER
//   --progress-steps N   tell the progress of N steps only, as hvsave does with 100 (to
//                        show what the per-file notification costs; the window itself
//                        tells every file)
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/WarningBox.h"
#include "ui/XPTheme.h"
#include "ui/hvsavegameUnit1.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TFlow {
  TClock::time_point Chosen, Planned, Asked, Completed;
  double ThreadCpuAtChoice = 0, ProcessCpuAtChoice = 0;
  double ThreadCpu = 0, ProcessCpu = 0;
  long ReadingNotifications = 0, RunNotifications = 0;
  TClock::duration InHandler{};
  bool Done = false;
};

}  // namespace

int main(int argc, char** argv) {
  bool compress = false;
  int progressSteps = 0;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--compress") == 0)
      compress = true;
    else if (std::strcmp(argv[i], "--progress-steps") == 0 && i + 1 < argc)
      progressSteps = std::atoi(argv[++i]);
    else if (folder.empty() && argv[i][0] != '-')
      folder = argv[i];
    else
      folder.clear(), i = argc;
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: windowflow [--compress] [--progress-steps N] FOLDER\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  hv::InitCommonControls();
  QApplication application(argc, argv);

  hv::TfrmHVSave frm;
  frm.chkCompress->setChecked(compress);
  frm.sopt->ProgressSteps = progressSteps;
  frm.show();

  TFlow flow;
  bool asked = false;
  const hv::TSDProgressEvent progress = frm.sopt->OnProgress;
  frm.sopt->OnProgress = [&](hv::TComponent* sender, int32_t processed, int32_t total) {
    ++(asked ? flow.RunNotifications : flow.ReadingNotifications);
    const TClock::time_point start = TClock::now();
    progress(sender, processed, total);
    flow.InHandler += TClock::now() - start;
  };
  const hv::TNotifyEvent planned = frm.sopt->OnPlanned;
  frm.sopt->OnPlanned = [&](hv::TComponent* sender) {
    flow.Planned = TClock::now();
    planned(sender);
    // Queued after the window's own call that opens the warning: it runs in the warning's
    // loop, once the box is open, and answers it.
    QTimer::singleShot(0, &frm, [&] {
      auto* box = dynamic_cast<hv::TWarningBox*>(QApplication::activeModalWidget());
      if (!box) {
        std::fprintf(stderr, "windowflow: no warning after the reading\n");
        std::exit(1);
      }
      flow.Asked = TClock::now();
      asked = true;
      box->YesButton()->click();
    });
  };
  const hv::TNotifyEvent completed = frm.sopt->OnCompleted;
  frm.sopt->OnCompleted = [&](hv::TComponent* sender) {
    completed(sender);
    flow.Completed = TClock::now();
    flow.ThreadCpu = ThreadCpuSeconds() - flow.ThreadCpuAtChoice;
    flow.ProcessCpu = ProcessCpuSeconds() - flow.ProcessCpuAtChoice;
    flow.Done = true;
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
  };

  // The folder dialog is answered as soon as it shows; the clock starts at its OK.
  QTimer chooser;
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    QDialog* dialog = frm.DirBrowseDialog1->OpenDialog();
    if (!dialog || !dialog->isVisible()) return;
    chooser.stop();
    if (!frm.DirBrowseDialog1->SelectPath(folder)) {
      std::fprintf(stderr, "windowflow: the folder dialog cannot select %s\n", folder.c_str());
      std::exit(1);
    }
    auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"));
    flow.ThreadCpuAtChoice = ThreadCpuSeconds();
    flow.ProcessCpuAtChoice = ProcessCpuSeconds();
    flow.Chosen = TClock::now();
    ok->click();
  });
  chooser.start(5);
  QTimer::singleShot(0, &frm, [&] { frm.Button1->click(); });
  application.exec();
  if (!flow.Done) {
    std::fprintf(stderr, "windowflow: the run did not complete\n");
    return 1;
  }

  std::printf("%s\n", frm.mmoStatus->toPlainText().trimmed().toLocal8Bit().constData());
  const double total = Seconds(flow.Completed - flow.Chosen);
  std::printf("window flow %.3f s: reading %.3f s, warning %.3f s, run %.3f s\n", total,
              Seconds(flow.Planned - flow.Chosen), Seconds(flow.Asked - flow.Planned), Seconds(flow.Completed - flow.Asked));
  const long notifications = flow.ReadingNotifications + flow.RunNotifications;
  std::printf("progress notifications %ld (reading %ld, run %ld), in the handler %.3f s (%.2f us each)\n", notifications,
              flow.ReadingNotifications, flow.RunNotifications, Seconds(flow.InHandler),
              notifications ? Seconds(flow.InHandler) * 1e6 / static_cast<double>(notifications) : 0.0);
  std::printf("cpu: window thread %.3f s, process %.3f s\n", flow.ThreadCpu, flow.ProcessCpu);
  return 0;
}
