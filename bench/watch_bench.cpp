// The background watcher with real files and time:
//   watch_bench drop DIR COUNT   seconds from the last of COUNT files dropped into a watched
//                                folder (wait 1 s) until all are sorted, and a move run of the
//                                same files by the engine alone
//   watch_bench idle DIR SECONDS CPU seconds the process uses watching a quiet folder
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "core/sort/sort_session.h"
#include "gui/watch/watch_service.h"

namespace {

void make_files(const QString& folder, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(i));
        }
    }
}

double drop(const QString& dir, int count) {
    const QString staging = dir + QStringLiteral("/staging");
    const QString watched = dir + QStringLiteral("/watched");
    make_files(staging, count);
    QDir().mkpath(watched);
    RuleStore rules{default_rules_file()};
    WatchService service(rules);
    int sorted = 0;
    QElapsedTimer since_last;
    double seconds = -1;
    QObject::connect(&service, &WatchService::sorted, [&](const WatchBatch& batch) {
        sorted += batch.result.success_count + batch.result.fail_count;
        if (sorted >= count) {
            seconds = since_last.nsecsElapsed() / 1e9;
            QCoreApplication::quit();
        }
    });
    service.watch({{watched, {}, 1}});
    QTimer::singleShot(200, [&] {  // once the watch has started
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("/f%1.txt").arg(i);
            QDir().rename(staging + name, watched + name);
        }
        since_last.start();
    });
    QCoreApplication::exec();
    return seconds;
}

double move_run(const QString& dir, int count) {
    const QString folder = dir + QStringLiteral("/engine");
    make_files(folder, count);
    const RuleStore rules{default_rules_file()};
    History history(History::default_folder());
    SortSession session(rules, history, RunKind::window);
    QElapsedTimer clock;
    clock.start();
    (void)session.run(session.list(folder, false, {}).files, SortTarget{folder},
                      RunOptions{SortMode::move}, {});
    return clock.nsecsElapsed() / 1e9;
}

double idle_cpu(const QString& dir, int seconds) {
    QDir().mkpath(dir + QStringLiteral("/quiet"));
    RuleStore rules{default_rules_file()};
    WatchService service(rules);
    service.watch({{dir + QStringLiteral("/quiet"), {}, 10}});
    const std::clock_t start = std::clock();
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const int number = QString::fromLocal8Bit(argv[3]).toInt();
    History::set_default_folder(dir + QStringLiteral("/history"));
    if (mode == QStringLiteral("drop")) {
        const double watched = drop(dir, number);
        std::printf("drop %.3f %.3f\n", watched, move_run(dir, number));
    } else if (mode == QStringLiteral("idle")) {
        std::printf("idle %.3f\n", idle_cpu(dir, number));
    } else {
        return 2;
    }
    return 0;
}
