// The sorting page against the engine alone on the same tree, offscreen, in one process, and how
// long the window's event loop ever waits while the page works.
//   page_bench DIR ENGINE_TARGET PAGE_TARGET [BIG_DIR BIG_TARGET]
// Prints "scan PAGE ENGINE COUNT PAUSE", "copy PAGE ENGINE PAUSE" and "undo PAGE PAUSE" in
// seconds; with BIG_DIR (one large file and small ones) also "big PAUSE STOP", STOP being the
// time from a stop 0.4 s into the large copy until the page is idle again.
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "gui/application.h"
#include "gui/classify_page.h"
#include "gui/main_window.h"
#include "gui/settings.h"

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

// Presses a button of the page and runs the event loop until the work it started has ended;
// returns the longest gap between two ticks of a 2 ms timer meanwhile, in seconds. on_tick runs
// at every tick with the time since the press.
double run_page(ClassifyPage* page, QPushButton* button,
                const std::function<void(double)>& on_tick = {}) {
    QEventLoop loop;
    QObject::connect(page, &ClassifyPage::work_ended, &loop, &QEventLoop::quit);
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since_press;
    QElapsedTimer since_tick;
    qint64 longest = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, since_tick.nsecsElapsed());
        since_tick.start();
        if (on_tick) {
            on_tick(since_press.nsecsElapsed() / 1e9);
        }
    });
    since_press.start();
    since_tick.start();
    ticks.start(2);
    button->click();
    loop.exec();
    return longest / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OrdvaleApplication app(argc, argv);
    configure_application(app);
    if (argc < 4) {
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString engine_target = QString::fromLocal8Bit(argv[2]);
    const QString page_target = QString::fromLocal8Bit(argv[3]);
    // Run journals go beside the targets, never into the user's own history.
    FileClassifier::set_default_history_folder(page_target + QStringLiteral(".history"));
    set_settings_path(page_target + QStringLiteral(".settings.ini"));
    auto window = create_main_window();
    window->show();
    QApplication::processEvents();
    auto* page = static_cast<ClassifyPage*>(window->pages.at(QStringLiteral("classify")));
    FileClassifier& engine = window->classifier;

    double page_scan = 1e9;
    double engine_scan = 1e9;
    double scan_pause = 0;
    QList<FileItem> files;
    page->source_entry->setText(dir);
    page->deep_scan_var->setChecked(true);
    for (int round = 0; round < 3; ++round) {
        engine_scan = std::min(engine_scan, timed([&] {
                                   files = engine.scan_files(dir, ScanOptions{true, false}, {});
                               }));
        double pause = 0;
        const double took = timed([&] { pause = run_page(page, page->scan_btn); });
        if (took < page_scan) {
            page_scan = took;
            scan_pause = pause;
        }
    }
    std::printf("scan %.4f %.4f %lld %.4f\n", page_scan, engine_scan,
                static_cast<long long>(page->files.size()), scan_pause);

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

    const double engine_copy =
        timed([&] { engine.classify_files(files, engine_target, QStringLiteral("copy")); });
    page->target_entry->setText(page_target);
    double copy_pause = 0;
    const double page_copy = timed([&] { copy_pause = run_page(page, page->classify_btn); });
    close_dialogs();
    std::printf("copy %.4f %.4f %.4f\n", page_copy, engine_copy, copy_pause);

    // The page's own copy run, undone through its button and confirmation.
    double undo_pause = 0;
    const double page_undo = timed([&] {
        QTimer::singleShot(0, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->windowTitle() == QStringLiteral("确认撤销")) {
                    widget->findChild<QPushButton*>(QStringLiteral("confirm_btn"))->click();
                }
            }
        });
        undo_pause = run_page(page, page->undo_btn);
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
