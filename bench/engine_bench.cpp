// Engine benchmarks and the baselines they are measured against; bench/run drives them.
//   engine_bench generate DIR FILES FOLDERS   make the test tree
//   engine_bench scan DIR                     seconds of a deep listing (the engine's walk)
//   engine_bench window-scan DIR              seconds of the window's deep scan: the listing, types
//                                             of unlisted extensions and each file's destination
//   engine_bench copy DIR TARGET              seconds of a copy run, journaled
//   engine_bench move DIR TARGET HISTORY      seconds of a move run, journaled
//   engine_bench move-unjournaled DIR TARGET  seconds of the same run without a journal
//   engine_bench undo HISTORY                 seconds of undoing the last run of that history
//   engine_bench rename-loop DIR TARGET       seconds of a bare rename() loop into the same folders
//   engine_bench cp-baseline DIR TARGET       seconds of one `cp -p` per category folder
//   engine_bench cp-rm-baseline DIR TARGET    the same, then unlink() of every source: a move
//                                             across file systems without checks or flushes
//   engine_bench memory [DIR]                 peak resident KiB, with or without a deep scan
//   engine_bench plan DIR                     seconds of a dry run's plan of the window's scan:
//                                             each file's place and the reason for it
//   engine_bench peak-of COMMAND...           peak resident KiB of a command run to its end
#include <QDir>
#include <QFile>
#include <QHash>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "core/sort/sort_session.h"
#include "core/sort/sorter.h"

extern char** environ;

#include "bench_support.h"

namespace {

using bench::Clock;
using bench::seconds_since;

int generate(const QString& dir, int files, int folders) {
    static const char* const extensions[] = {".jpg", ".png", ".txt", ".pdf", ".mp4", ".mp3", ".zip",
                                             ".exe", ".py",  ".cpp", ".bin", ".dat", ""};
    const int per_folder = files / folders;
    for (int f = 0; f < folders; ++f) {
        const QByteArray folder = QFile::encodeName(dir) + "/folder" + QByteArray::number(f);
        QDir().mkpath(QFile::decodeName(folder));
        for (int i = 0; i < per_folder; ++i) {
            const int n = f * per_folder + i;
            const QByteArray name = folder + "/file" + QByteArray::number(n) +
                                    extensions[n % (sizeof extensions / sizeof *extensions)];
            FILE* out = std::fopen(name.constData(), "wb");
            if (!out) {
                std::perror(name.constData());
                return 1;
            }
            std::fprintf(out, "content of file %d\n", n);
            std::fclose(out);
        }
    }
    return 0;
}

// The rules, history and session the window and the command line use, over a history of the
// bench's own (never the user's).
struct Engine {
    explicit Engine(const QString& history_folder)
        : history(history_folder), session(rules, history, RunKind::command_line) {}
    RuleStore rules{default_rules_file()};
    History history;
    SortSession session;
};

// A deep listing: each file's category by its extension, as a run takes the records.
QList<FileItem> scanned(const QString& dir) {
    Engine engine(QDir::tempPath() + QStringLiteral("/engine-bench-unused-history"));
    return engine.session.list(dir, true, {}).files;
}

int run_spawned(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string mode = argv[1];
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString target = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (mode == "generate") {
        return generate(dir, std::stoi(argv[3]), std::stoi(argv[4]));
    }
    if (mode == "memory") {
        if (!dir.isEmpty()) {
            const QList<FileItem> files = scanned(dir);
            std::fprintf(stderr, "%lld records\n", static_cast<long long>(files.size()));
        }
        std::printf("%ld\n", peak_kib());
        return 0;
    }
    if (mode == "peak-of") {
        // Its output goes nowhere: what is measured is the process, not a terminal.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            return 1;
        }
        const int status = run_spawned(std::vector<std::string>(argv + 2, argv + argc));
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        std::fprintf(stderr, "%ld\n", usage.ru_maxrss);
        return status == 0 ? 0 : 1;
    }
    if (mode == "plan") {
        // As "sort --deep --dry-run" plans: a copy into the scanned folder itself, named whole.
        Engine engine(QDir::tempPath() + QStringLiteral("/engine-bench-unused-history"));
        const QString folder = QDir(dir).absolutePath();
        const Scanned scanned = engine.session.scan(folder, ScanOptions{true, false}, {});
        RunOptions options;
        options.mode = SortMode::copy;
        options.scanned_folder = folder;
        const auto start = Clock::now();
        const SortResult plan = engine.session.plan(scanned.files, SortTarget{folder}, options);
        const std::vector<Decided> reasons =
            engine.session.decisions(scanned.files, scanned.report.started_ns);
        std::printf("%.4f %lld %zu\n", seconds_since(start),
                    static_cast<long long>(plan.success_count), reasons.size());
        return 0;
    }
    if (mode == "scan" || mode == "window-scan") {
        Engine engine(QDir::tempPath() + QStringLiteral("/engine-bench-unused-history"));
        const auto start = Clock::now();
        const QList<FileItem> files =
            mode == "scan" ? engine.session.list(dir, true, {}).files
                           : engine.session.scan(dir, ScanOptions{true, false}, {}).files;
        std::printf("%.4f %lld\n", seconds_since(start), static_cast<long long>(files.size()));
        return 0;
    }
    if (mode == "undo") {
        Engine engine(dir);
        const auto start = Clock::now();
        const ClassificationResult result = engine.history.undo_latest({}, {});
        std::printf("%.4f %d %d\n", seconds_since(start), result.success_count,
                    result.fail_count + result.skipped_count);
        return result.fail_count + result.skipped_count == 0 ? 0 : 1;
    }
    if (mode == "move-unjournaled") {
        const QList<FileItem> files = scanned(dir);
        const auto start = Clock::now();
        const ClassificationResult result = sort_files(files, target, SortMode::move, {}, {});
        std::printf("%.4f %d %d\n", seconds_since(start), result.success_count, result.fail_count);
        return result.fail_count == 0 ? 0 : 1;
    }
    if (mode == "scan-move") {
        // What "ordvale sort --deep --move" does, inside one process: deep scan (types of unlisted
        // extensions recognised), then the run.
        const RuleStore rules(default_rules_file());
        History history(QString::fromLocal8Bit(argv[4]));
        SortSession session(rules, history, RunKind::command_line);
        const auto start = Clock::now();
        const QList<FileItem> files = session.scan(dir, ScanOptions{true, false}, {}).files;
        const ClassificationResult result =
            session.run(files, SortTarget{target}, RunOptions{}, {});
        std::printf("%.4f %d %d\n", seconds_since(start), result.success_count, result.fail_count);
        return result.fail_count == 0 ? 0 : 1;
    }
    if (mode == "copy" || mode == "move") {
        const QList<FileItem> files = scanned(dir);
        // Never the user's own history: the one given, or a folder beside the target.
        Engine engine(argc > 4 ? QString::fromLocal8Bit(argv[4])
                               : target + QStringLiteral(".history"));
        RunOptions options;
        options.mode = mode == "move" ? SortMode::move : SortMode::copy;
        options.scanned_folder = dir;  // as the window and the command line give it
        const auto start = Clock::now();
        const ClassificationResult result =
            engine.session.run(files, SortTarget{target}, options, {});
        std::printf("%.4f %d %d\n", seconds_since(start), result.success_count, result.fail_count);
        return result.fail_count == 0 ? 0 : 1;
    }
    // Baselines: the same files into the same category folders, without the engine.
    const QList<FileItem> files = scanned(dir);
    std::map<std::string, std::vector<std::string>> by_folder;
    for (const FileItem& item : files) {
        by_folder[QFile::encodeName(target + '/' + item.target_folder).toStdString()].push_back(
            QFile::encodeName(item.path).toStdString());
    }
    if (mode == "rename-loop") {
        const auto start = Clock::now();
        for (const auto& [folder, sources] : by_folder) {
            ::mkdir(QFile::encodeName(target).constData(), 0755);
            ::mkdir(folder.c_str(), 0755);
            for (const std::string& source : sources) {
                const std::string name = source.substr(source.rfind('/') + 1);
                if (::rename(source.c_str(), (folder + '/' + name).c_str()) != 0) {
                    std::perror(source.c_str());
                    return 1;
                }
            }
        }
        std::printf("%.4f\n", seconds_since(start));
        return 0;
    }
    if (mode == "cp-baseline" || mode == "cp-rm-baseline") {
        const auto start = Clock::now();
        for (const auto& [folder, sources] : by_folder) {
            QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(folder)));
            std::vector<std::string> args = {"cp", "-p", "-t", folder, "--"};
            args.insert(args.end(), sources.begin(), sources.end());
            if (run_spawned(args) != 0) {
                return 1;
            }
        }
        if (mode == "cp-rm-baseline") {
            for (const auto& [folder, sources] : by_folder) {
                for (const std::string& source : sources) {
                    ::unlink(source.c_str());
                }
            }
        }
        std::printf("%.4f\n", seconds_since(start));
        return 0;
    }
    return 2;
}
