// startup_probe: the program's start as main() does it (the application object, the main
// window on a program folder, show), for a caller that times it from outside: it prints
// the monotonic clock (CLOCK_MONOTONIC, nanoseconds) when the window's constructor has
// returned with the filled VIN list and when the window has painted for the first time,
// then ends. The caller reads the clock just before it starts this process, so the two
// differences are the start-up as a user waits for it, process start and libraries
// included. engine_vs_sqlite --startup=PATH runs it.
//
//   startup_probe FOLDER       FOLDER holds Data.hdb (and App.cfg)
//
// Output: "list NS", "shown NS", "vins N", each on its own line. Without a display it
// runs on Qt's offscreen platform.
#include <QComboBox>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/halvarin_application.h"
#include "app/main_form.h"
#include "app/qt_clock.h"
#include "headunit/dialogs.h"

namespace {

long long MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A message the program would show means the start was not the one measured.
class TReportingDialogs : public headunit::TDialogs {
 public:
  void ShowMessage(const std::string& text, const std::string&, headunit::TMessageIcon) override {
    std::fprintf(stderr, "startup_probe: message: %s\n", text.c_str());
  }
  headunit::TDialogAnswer Ask(const std::string& text, const std::string&, headunit::TMessageIcon,
                              headunit::TDialogButtons) override {
    std::fprintf(stderr, "startup_probe: question: %s\n", text.c_str());
    return headunit::TDialogAnswer::Cancel;
  }
};

// Notes the window's first paint and ends the event loop.
class TFirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window paints its children in the same pass: the frame is done when the
    // event loop comes back.
    if (event->type() == QEvent::Paint && !painted) {
      painted = true;
      QTimer::singleShot(0, [this] {
        shownNs = MonotonicNs();
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }
  bool painted = false;
  long long shownNs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: startup_probe FOLDER\n");
    return 2;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  app::THalvarinApplication application(qtArgc, argv);
  TReportingDialogs dialogs;
  app::TQtClock clock;
  application.SetErrorDialogs(&dialogs);

  app::TFormEnvironment environment;
  environment.programFolder = std::string(argv[1]) + "/";
  environment.dialogs = &dialogs;
  environment.clock = &clock;
  app::TForm1 form(environment);
  const long long listNs = MonotonicNs();
  TFirstPaint paint;
  form.installEventFilter(&paint);
  form.show();
  // A window that never paints ends the probe after ten seconds, with no "shown" line.
  QTimer::singleShot(10000, [] { QCoreApplication::quit(); });
  application.exec();
  std::printf("list %lld\n", listNs);
  if (paint.shownNs != 0) std::printf("shown %lld\n", paint.shownNs);
  std::printf("vins %d\n", form.FGListCB->count());
  return 0;
}
