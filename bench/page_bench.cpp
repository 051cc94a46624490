// The sorting page against the engine alone on the same tree, offscreen, in one process, and how
// long the window's event loop ever waits while the page works.
//   page_bench DIR ENGINE_TARGET PAGE_TARGET [BIG_DIR BIG_TARGET]
// Prints "scan PAGE ENGINE COUNT PAUSE", "plan OPEN PAUSE ROWS", "copy PAGE ENGINE PAUSE",
// "startup SHOWN PAUSE" (a second window opened while the copy run is the newest in the history:
// the time until it is shown, and the longest wait until its first look at the history is back)
// and "undo PAGE PAUSE" in seconds; with BIG_DIR (one large file and small ones) also
// "big PAUSE STOP", STOP being the time from a stop 0.4 s into the large copy until the page is
// idle again.
//   page_bench scan DIR
// Prints "scan PAGE ENGINE COUNT PAUSE CLEAR_PAUSE BRIDGE": the page's deep scan against the
// engine's (medians of five alternating pairs), the longest wait while the preview of all records
// is cleared, and 1 where an accessibility bridge was active. The platform is the one the
// environment names (offscreen where none is).
#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "gui/app/application.h"
#include "gui/app/main_window.h"
#include "gui/app/settings.h"
#include "gui/sort/classify_page.h"
#include "gui/work/work_job.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
double timed(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void close_dialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            dialog->close();
        }
    }
    QApplication::processEvents();
}

// The longest wait of the window's event loop while the meter lives: the longest gap between two
// ticks of a 2 ms timer on it. on_tick runs at every tick.
class PauseMeter {
  public:
    PauseMeter() {
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            longest = std::max(longest, since_tick.nsecsElapsed());
            since_tick.start();
            if (on_tick) {
                on_tick();
            }
        });
        since_tick.start();
        ticks.start(2);
    }
    double seconds() const { return longest / 1e9; }
    std::function<void()> on_tick;

  private:
    QTimer ticks;
    QElapsedTimer since_tick;
    qint64 longest = 0;
};

// Presses a button of the page and runs the event loop until the work it started has ended;
// returns the window's longest wait meanwhile, in seconds. on_tick runs at every tick of the
// meter with the time since the press.
double run_page(ClassifyPage* page, QPushButton* button,
                const std::function<void(double)>& on_tick = {}) {
    QEventLoop loop;
    QObject::connect(page, &ClassifyPage::work_ended, &loop, &QEventLoop::quit);
    QElapsedTimer since_press;
    PauseMeter meter;
    if (on_tick) {
        meter.on_tick = [&] { on_tick(since_press.nsecsElapsed() / 1e9); };
    }
    since_press.start();
    button->click();
    loop.exec();
    return meter.seconds();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The page's deep scan of dir beside the engine's: the medians of five alternating pairs, and
// the median of the page's longest waits.
struct ScanFigures {
    double page = 0;
    double engine = 0;
    double pause = 0;
};

ScanFigures compare_scans(ClassifyPage* page, const SortSession& engine, const QString& dir) {
    std::vector<double> pages;
    std::vector<double> engines;
    std::vector<double> pauses;
    page->source_entry->setText(dir);
    page->deep_scan_var->setChecked(true);
    const auto engine_scan = [&] {
        // On a thread of its own, as the page's worker: the records it frees must not leave
        // the window's thread a million chunks to gather up at its next allocation.
        std::thread alone([&] {
            engines.push_back(timed([&] { (void)engine.scan(dir, ScanOptions{true, false}, {}); }));
        });
        alone.join();
    };
    const auto page_scan = [&] {
        double pause = 0;
        pages.push_back(timed([&] { pause = run_page(page, page->scan_btn); }));
        pauses.push_back(pause);
    };
    for (int round = 0; round < 5; ++round) {
        if (round % 2 == 0) {
            engine_scan();
            page_scan();
        } else {
            page_scan();
            engine_scan();
        }
    }
    return {median(pages), median(engines), median(pauses)};
}

// The longest wait of the event loop over the next few frames after fn.
double pause_of(const std::function<void()>& fn) {
    PauseMeter meter;
    QEventLoop loop;
    QTimer::singleShot(0, [&] { fn(); });
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    return meter.seconds();
}

// A main window whose history and settings lie at scratch, never the user's.
std::unique_ptr<MainWindow> open_window(const QString& scratch) {
    History::set_default_folder(scratch + QStringLiteral(".history"));
    set_settings_path(scratch + QStringLiteral(".settings.ini"));
    auto window = create_main_window();
    window->page<ClassifyPage>()->confirm_runs = false;  // the run is timed, not its question
    window->show();
    QApplication::processEvents();
    return window;
}

ClassifyPage* sorting_page(MainWindow& window) {
    return window.page<ClassifyPage>();
}

int scan_only(const QString& dir) {
    const QString scratch = QDir::tempPath() + QStringLiteral("/page-bench-") +
                            QString::number(QCoreApplication::applicationPid());
    const auto window = open_window(scratch);
    ClassifyPage* page = sorting_page(*window);
    const ScanFigures scan = compare_scans(page, page->session(), dir);
    const qsizetype count = page->files.size();
    const double clear_pause = pause_of([&] { page->clear_btn->click(); });
    std::printf("scan %.4f %.4f %lld %.4f %.4f %d\n", scan.page, scan.engine,
                static_cast<long long>(count), scan.pause, clear_pause,
                QAccessible::isActive() ? 1 : 0);
    QFile::remove(scratch + QStringLiteral(".settings.ini"));
    QDir(scratch + QStringLiteral(".history")).removeRecursively();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    OrdvaleApplication app(argc, argv);
    configure_application(app);
    if (argc == 3 && QByteArray(argv[1]) == "scan") {
        return scan_only(QString::fromLocal8Bit(argv[2]));
    }
    if (argc < 4) {
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString engine_target = QString::fromLocal8Bit(argv[2]);
    const QString page_target = QString::fromLocal8Bit(argv[3]);
    // Run journals go beside the targets, never into the user's own history.
    const auto window = open_window(page_target);
    ClassifyPage* page = sorting_page(*window);
    SortSession engine = page->session();

    QList<FileItem> files = engine.scan(dir, ScanOptions{true, false}, {}).files;
    const ScanFigures scan = compare_scans(page, engine, dir);
    std::printf("scan %.4f %.4f %lld %.4f\n", scan.page, scan.engine,
                static_cast<long long>(page->files.size()), scan.pause);

    // "📋 查看全部": the plan made on the worker, then its table opened with every record.
    double plan_pause = 0;
    const double plan_open = timed([&] { plan_pause = run_page(page, page->plan_btn); });
    int plan_rows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("整理计划")) {
            plan_rows = widget->findChild<QTableView*>()->model()->rowCount();
        }
    }
    close_dialogs();
    std::printf("plan %.4f %.4f %d\n", plan_open, plan_pause, plan_rows);

    const double engine_copy = timed(
        [&] { engine.run(files, SortTarget{engine_target}, RunOptions{SortMode::copy}, {}); });
    page->target_entry->setText(page_target);
    double copy_pause = 0;
    const double page_copy = timed([&] { copy_pause = run_page(page, page->classify_btn); });
    close_dialogs();
    std::printf("copy %.4f %.4f %.4f\n", page_copy, engine_copy, copy_pause);

    // A second window while the copy run of every file is the newest in the history.
    {
        std::unique_ptr<MainWindow> second;
        const double shown = timed([&] {
            second = create_main_window();
            second->show();
        });
        QEventLoop loop;
        PauseMeter meter;
        meter.on_tick = [&] {
            if (WorkJob::active() == 0) {
                loop.quit();
            }
        };
        loop.exec();
        const double pause = meter.seconds();
        std::printf("startup %.4f %.4f\n", shown, pause);
    }

    // The page's own copy run, undone through its button and confirmation: the files counted on
    // the worker, the question, then the undo.
    double undo_pause = 0;
    const double page_undo = timed([&] {
        undo_pause = run_page(page, page->undo_btn);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == QStringLiteral("确认撤销")) {
                auto* confirm = widget->findChild<QPushButton*>(QStringLiteral("confirm_btn"));
                undo_pause = std::max(undo_pause, run_page(page, confirm));
            }
        }
    });
    close_dialogs();
    std::printf("undo %.4f %.4f\n", page_undo, undo_pause);

    if (argc >= 6) {
        const QString big_dir = QString::fromLocal8Bit(argv[4]);
        page->source_entry->setText(big_dir);
        page->target_entry->setText(QString::fromLocal8Bit(argv[5]));
        run_page(page, page->scan_btn);
        const double big_pause = run_page(page, page->classify_btn);
        close_dialogs();
        // Again, stopped 0.4 s in: how long until the page is idle.
        run_page(page, page->scan_btn);
        double stopped_at = -1;
        Clock::time_point stop_time;
        run_page(page, page->classify_btn, [&](double since) {
            if (stopped_at < 0 && since >= 0.4) {
                stopped_at = since;
                stop_time = Clock::now();
                page->stop_btn->click();
            }
        });
        const double stop_latency =
            stopped_at < 0 ? 0 : std::chrono::duration<double>(Clock::now() - stop_time).count();
        close_dialogs();
        std::printf("big %.4f %.4f\n", big_pause, stop_latency);
    }
    return 0;
}
