// SPDX-License-Identifier: GPL-3.0-or-later
// The window's longest pause: how long the main window's event loop goes
// without a turn while an operation runs in it, the buttons clicked as a
// user clicks them (offscreen unless QT_QPA_PLATFORM says otherwise). A
// pause over 100 ms is one the user notices: the window neither repaints
// nor answers meanwhile.
//
// For each store size the store maker writes a store (100 groups plus Mail)
// and the window runs, each measured by a timer due every millisecond that
// notes the longest gap between two of its turns:
//   the export of the unread messages of every group ("Get messages"),
//   the export of every message (the first tick box cleared), whose lists,
//     every mark turned read by merpsion-palmsim, the reconcile then applies
//     to the store (its link program's run left out: the lists are put in
//     place as the run would),
//   and, on the first size, the load of 3,000 replies of merpsion-palmsim.
// Beside each export's time in the window stands the floor of the same
// export without a window, merpsion-cli get-messages, in one process; each
// export runs R rounds (3 unless --rounds says), alternating with its floor.
//
//   window_pause_bench [--sizes N:UNREAD,...] [--replies N] [--rounds R] [--dir DIR] [--keep]
//                      [--where]
//
// --where prints, for every pause that passes the bound, the stack of the
// window's thread 100 ms into the pause (a watchdog thread signals it), to
// find the work that runs so long without a yield.
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "bench_support.h"
#include "gui/main_window.h"
#include "gui/newsgroup_dialog.h"
#include "gui/qt_ui.h"
#include "gui/window_kit.h"
#include "gui/window_qtest_support.h"
#include "platform/process.h"
#include "reconcile/reconcile.h"

namespace {

using namespace merpsion::bench;
using merpsion::gui::testing::PauseMeter;

constexpr double kBoundMs = 100;

using Size = merpsion::bench::StoreSize;

struct Options {
  std::vector<Size> sizes = {{100000, 0.2}, {400000, 0.6}};
  int replies = 3000;
  int rounds = 3;  // of each export, in the window and on the command line
  std::string dir;
  bool keep = false;
  bool where = false;
};

// Answers every modal window the operations show: the newsgroup selection
// with every group chosen (and the first tick box as asked), a message box
// with OK. The texts of the boxes are kept.
class Answerer {
 public:
  Answerer() {
    timer_.setInterval(1);  // a user takes longer; the time measured is the work
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
  }
  bool unreadOnly = true;
  std::vector<std::string> boxes;

 private:
  void answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* selection = qobject_cast<merpsion::gui::NewsgroupDialog*>(modal)) {
      selection->findChild<QListWidget*>("List1")->selectAll();
      selection->findChild<QCheckBox*>("Check1")->setChecked(unreadOnly);
      selection->findChild<QCheckBox*>("Check2")->setChecked(true);
      selection->findChild<QPushButton*>("Command1")->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    }
  }
  QTimer timer_;
};

// The watchdog of --where: the window's thread notes each turn of its event
// loop; when a turn is 100 ms late, the thread is signalled and writes its
// stack to standard error, once per pause.
std::atomic<std::int64_t> lastTurnNs{0};
std::atomic<bool> watching{false};
std::atomic<bool> measuring{false};
pthread_t windowThread;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void writeStack(int) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  static const char kHead[] = "--- the window's thread, 100 ms into a pause:\n";
  ssize_t ignored = write(2, kHead, sizeof kHead - 1);
  (void)ignored;
  backtrace_symbols_fd(frames, n, 2);
}

class Watchdog {
 public:
  Watchdog() {
    windowThread = pthread_self();
    signal(SIGPROF, writeStack);
    turns_.setInterval(1);
    turns_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns_, &QTimer::timeout, [] { lastTurnNs = nowNs(); });
    lastTurnNs = nowNs();
    turns_.start();
    watching = true;
    thread_ = std::thread([] {
      std::int64_t signalledFor = -1;
      while (watching) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::int64_t last = lastTurnNs;
        if (measuring && last != signalledFor && nowNs() - last > 100'000'000) {
          signalledFor = last;
          pthread_kill(windowThread, SIGPROF);
        }
      }
    });
  }
  ~Watchdog() {
    watching = false;
    thread_.join();
  }

 private:
  QTimer turns_;
  std::thread thread_;
};

struct Measure {
  std::string operation;
  std::string store;
  double seconds = 0;
  double longestMs = 0;
  long turns = 0;
  std::string floor;
  double floorSeconds = 0;
  double ratio = 0;        // the window's time over the floor's, median of the rounds
  std::string ratioRange;  // their spread
};

// Clicks the button and measures the event loop until the operation is over.
Measure clickAndMeasure(merpsion::gui::MainWindow& w, const char* button) {
  PauseMeter meter;
  auto* b = w.findChild<QPushButton*>(button);
  if (!b) throw std::runtime_error(std::string("no button ") + button);
  meter.start();
  lastTurnNs = nowNs();
  measuring = true;
  const auto start = std::chrono::steady_clock::now();
  b->click();  // returns when the operation has ended
  Measure m;
  m.seconds = secondsSince(start);
  meter.stop();
  measuring = false;
  m.longestMs = meter.longestMs();
  m.turns = meter.turns();
  return m;
}

fs::path makeStore(const Workspace& ws, const Size& size) {
  const fs::path dir = ws.root() / format("store-%ld-%g", size.messages, size.unread);
  fs::remove_all(dir);
  const Run r = runChecked(
      {program("merpsion-storemaker").string(), dir.string(), "--seed", "1", "--messages",
       std::to_string(size.messages), "--groups", "100", "--unread", format("%g", size.unread)},
      ws.root());
  std::fprintf(stderr, "store of %ld messages made in %.1f s\n", size.messages, r.seconds);
  return dir;
}

fs::path programDirFor(const Workspace& ws, const fs::path& store, const std::string& name) {
  const fs::path prog = ws.root() / name;
  fs::remove_all(prog);
  fs::create_directories(prog);
  runChecked({program("merpsion-cli").string(), "setup", "--merrowdir", store.string()}, prog);
  return prog;
}

void expectSaid(const merpsion::gui::MainWindow& w, const std::string& text, const char* what) {
  for (const QString& line : w.progressLines())
    if (line.contains(QString::fromStdString(text))) return;
  throw std::runtime_error(std::string(what) + " did not print \"" + text + "\"");
}

std::string storeText(const Size& size) {
  return format("%ldk, %g%% unread", size.messages / 1000, size.unread * 100);
}

std::vector<Measure> measureSize(const Workspace& ws, const Options& o, const Size& size,
                                 bool withLoad) {
  std::vector<Measure> out;
  const fs::path store = makeStore(ws, size);
  const fs::path prog = programDirFor(ws, store, "program");
  const fs::path floorProg = programDirFor(ws, store, "floor");
  const std::string cli = program("merpsion-cli").string();

  merpsion::AppState state;
  merpsion::gui::Operations ops = merpsion::gui::Operations::real();
  ops.reconcile = [](merpsion::AppState& s, merpsion::Ui& ui, merpsion::Link&) {
    return merpsion::applyReturnedLists(s, ui).outcome;
  };
  merpsion::gui::MainWindow w(state, merpsion::platform::systemLauncher(), ops);
  w.startUp(prog.string());
  Answerer answerer;

  for (const bool unreadOnly : {true, false}) {
    answerer.unreadOnly = unreadOnly;
    std::vector<std::string> argv = {cli, "get-messages", "--all-groups"};
    if (!unreadOnly) argv.push_back("--include-read-news");
    // Rounds that alternate the window with the command line: the time is
    // the window's median, the ratio the median of the rounds' ratios.
    Samples window, line, ratio;
    Measure m;
    for (int round = 0; round < o.rounds; ++round) {
      flushDisks();
      const Measure one = clickAndMeasure(w, "Command4");
      expectSaid(w, "Processing complete", "the export");
      flushDisks();
      const double cliSeconds = runChecked(argv, floorProg).seconds;
      window.add(one.seconds);
      line.add(cliSeconds);
      ratio.add(one.seconds / cliSeconds);
      m.longestMs = std::max(m.longestMs, one.longestMs);
      m.turns = std::max(m.turns, one.turns);
    }
    m.seconds = window.median();
    m.floorSeconds = line.median();
    m.ratio = ratio.median();
    m.ratioRange = ratio.rangeText(2);
    m.operation = unreadOnly ? "get messages, every group" : "get messages, read news too";
    m.store = storeText(size);
    m.floor = "merpsion-cli " + std::string(unreadOnly ? "get-messages --all-groups"
                                                       : "get-messages --all-groups "
                                                         "--include-read-news");
    out.push_back(m);
  }

  // The lists of the second export, read on the palmtop, come back.
  const fs::path incoming = prog / "frompsi";
  for (const char* name : {"subjects.lst", "grouplst.lst", "groups.lst"})
    copyFile(prog / "topsion" / name, incoming / name);
  runChecked({program("merpsion-palmsim").string(), "mark", incoming.string(), "--all"}, prog);
  flushDisks();
  Measure r = clickAndMeasure(w, "Command7");
  expectSaid(w, "Done.", "the reconcile");
  r.operation = "reconcile, the lists of every message";
  r.store = storeText(size);
  r.floor = "-";
  out.push_back(r);

  if (withLoad) {
    runChecked({program("merpsion-palmsim").string(), "reply", incoming.string(), "--count",
                std::to_string(o.replies), "--seed", "1"},
               prog);
    flushDisks();
    Measure l = clickAndMeasure(w, "Command6");
    if (!fileNames(incoming).empty()) throw std::runtime_error("the load left replies behind");
    l.operation = format("load %d replies", o.replies);
    l.store = storeText(size);
    l.floor = "-";
    out.push_back(l);
  }
  if (!answerer.boxes.empty()) {
    for (const auto& text : answerer.boxes) std::fprintf(stderr, "box: %s\n", text.c_str());
  }
  return out;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "window_pause_bench: %s\nusage: window_pause_bench [--sizes N:UNREAD,...] "
               "[--replies N] [--rounds R] [--dir DIR] [--keep] [--where]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "--sizes" && more) {
      if (!parseSizes(argv[++i], o.sizes)) return usage("bad --sizes");
    } else if (arg == "--replies" && more) {
      o.replies = std::atoi(argv[++i]);
      if (o.replies < 1) return usage("bad --replies");
    } else if (arg == "--rounds" && more) {
      o.rounds = std::atoi(argv[++i]);
      if (o.rounds < 1) return usage("bad --rounds");
    } else if (arg == "--dir" && more) {
      o.dir = argv[++i];
    } else if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--where") {
      o.where = true;
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }
  try {
    Workspace ws(o.dir, "merpsion-window-pause-bench-", o.keep);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      const fs::path xdg = ws.root() / "xdg-runtime";
      fs::create_directories(xdg);
      fs::permissions(xdg, fs::perms::owner_all, fs::perm_options::replace);
      qputenv("XDG_RUNTIME_DIR", xdg.string().c_str());
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    merpsion::gui::testing::quietOffscreenWarnings();
    merpsion::gui::useControlFont();

    std::unique_ptr<Watchdog> watchdog;
    if (o.where) watchdog = std::make_unique<Watchdog>();
    std::vector<Measure> all;
    for (std::size_t i = 0; i < o.sizes.size(); ++i)
      for (Measure& m : measureSize(ws, o, o.sizes[i], i == 0)) all.push_back(m);

    std::printf(
        "\nwindow pauses: the longest gap between two turns of the main window's event loop "
        "(a timer due every 1 ms) while the operation runs, against the %.0f ms a user "
        "notices; platform %s; stores of the store maker, 100 groups plus Mail\n",
        kBoundMs, qPrintable(QGuiApplication::platformName()));
    std::printf("%-40s %-17s %9s %12s %8s  %s\n", "operation", "store", "time", "longest pause",
                "turns", "floor (the same work without a window)");
    bool over = false;
    for (const Measure& m : all) {
      over = over || m.longestMs > kBoundMs;
      std::string floor = m.floor;
      if (m.floorSeconds > 0)
        floor += format(": %.2f s, the window %.2fx (%s)", m.floorSeconds, m.ratio,
                        m.ratioRange.c_str());
      std::printf("%-40s %-17s %7.2f s %9.1f ms %8ld  %s\n", m.operation.c_str(), m.store.c_str(),
                  m.seconds, m.longestMs, m.turns, floor.c_str());
    }
    std::printf("%s\n", over ? "a pause is over the bound" : "every pause is within the bound");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_pause_bench: %s\n", e.what());
    return 1;
  }
}
