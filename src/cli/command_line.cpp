#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/console.h"
#include "core/file_classifier.h"
#include "core/history.h"
#include "core/rules_file.h"
#include "progress_line.h"

using nlohmann::ordered_json;

namespace {

constexpr int EXIT_FAILED_FILES = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_STOPPED = 130;

// Ctrl+C (SIGINT, SIGTERM; Ctrl+C or Ctrl+Break in a Windows console) stops the work as the stop
// button does. Only lock-free atomics are touched from the handler.
std::atomic<FileClassifier*> stoppable = nullptr;
std::atomic<bool> interrupted = false;

void stop_work() {
    interrupted = true;
    if (FileClassifier* engine = stoppable.load()) {
        engine->request_stop();
    }
}

#ifdef _WIN32
BOOL WINAPI on_console_stop(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) {
        stop_work();
        return TRUE;
    }
    return FALSE;
}
#else
extern "C" void on_stop_signal(int) {
    stop_work();
}
#endif

// Lets a signal stop the engine's work while it lives.
class StopOnSignal {
  public:
    explicit StopOnSignal(FileClassifier& engine) {
        stoppable = &engine;
#ifdef _WIN32
        ::SetConsoleCtrlHandler(on_console_stop, TRUE);
#else
        std::signal(SIGINT, on_stop_signal);
        std::signal(SIGTERM, on_stop_signal);
#endif
    }
    ~StopOnSignal() {
        stoppable = nullptr;
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
};

const char* const COMMANDS[] = {"sort", "undo", "history", "rules", "--help", "-h", "--version"};

// The usage, with the name the program was started by (ordvale, or ordvale-cli on Windows).
QString usage() {
    const QString text = QStringLiteral(
        "用法:\n"
        "  %1 sort 文件夹 [--deep] [--move | --copy] [--target 目标文件夹] [--rules 规则文件]\n"
        "%2[--dry-run] [--json]\n"
        "  %1 undo [--dry-run] [--json]\n"
        "  %1 history [--json]\n"
        "  %1 rules [--rules 规则文件] [--json]\n"
        "  %1 --help | --version\n"
        "\n"
        "命令:\n"
        "  sort     扫描文件夹并按分类整理（默认复制，--move 移动）\n"
        "  undo     撤销最近一次整理\n"
        "  history  列出可撤销的整理记录\n"
        "  rules    列出生效的分类规则\n"
        "\n"
        "选项:\n"
        "  --deep          同时扫描所有子文件夹\n"
        "  --move          移动文件\n"
        "  --copy          复制文件（默认）\n"
        "  --target 目录   整理到此文件夹（默认为扫描的文件夹）\n"
        "  --rules 文件    使用此规则文件\n"
        "  --dry-run       只显示将要进行的操作，不做任何更改\n"
        "  --json          以 JSON 输出\n");
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Only the window's program opens a window.
    return text.arg(program, QString(program.size() + 8, QLatin1Char(' '))) +
           (program == QStringLiteral("ordvale-cli")
                ? QString()
                : QStringLiteral("不带命令启动时打开程序窗口。\n"));
}

int usage_error(const QString& message) {
    print_error(message);
    print_error(usage().trimmed());
    return EXIT_USAGE;
}

// Result lines go out in large pieces: a write per line would cost a system call per file.
class Printed {
  public:
    ~Printed() { flush(); }

    void line(const QString& text) {
        pending += text;
        pending += QLatin1Char('\n');
        if (pending.size() >= 1 << 16) {
            flush();
        }
    }

    void json(const ordered_json& value) {
        line(QString::fromStdString(
            value.dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace)));
    }

    void flush() {
        if (!pending.isEmpty()) {
            write_text(stdout, pending);
            pending.clear();
        }
    }

  private:
    QString pending;
};

Printed printed;

// A path below base is shown relative to it; any other as it is.
QString shown(const QString& path, const QString& base) {
    const QString unified = QDir::fromNativeSeparators(path);
    QString prefix = QDir::fromNativeSeparators(base);
    if (!prefix.endsWith(QLatin1Char('/'))) {
        prefix += QLatin1Char('/');
    }
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity NAMES = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity NAMES = Qt::CaseSensitive;
#endif
    const bool below = unified.startsWith(prefix, NAMES) &&
                       !unified.contains(QStringLiteral("/../")) &&
                       !unified.contains(QStringLiteral("/./"));
    return QDir::toNativeSeparators(below ? unified.mid(prefix.size()) : path);
}

enum class Kind { placed, planned, failed, skipped };

struct Outcome {
    QString source;
    QString target;
    Kind kind;
    QString reason;
};

struct Totals {
    int success = 0;
    int failed = 0;
    int skipped = 0;
    qint64 size = 0;
};

QString json_status(Kind kind) {
    switch (kind) {
        case Kind::placed:
        case Kind::planned:
            return QStringLiteral("success");
        case Kind::failed:
            return QStringLiteral("failed");
        case Kind::skipped:
            break;
    }
    return QStringLiteral("skipped");
}

void report(const Outcome& outcome, bool json) {
    if (json) {
        ordered_json line = ordered_json::object();
        line["source"] = outcome.source.toStdString();
        line["target"] = outcome.target.toStdString();
        line["status"] = json_status(outcome.kind).toStdString();
        line["reason"] = outcome.reason.toStdString();
        printed.json(line);
        return;
    }
    switch (outcome.kind) {
        case Kind::placed:
            printed.line(outcome.target.isEmpty()
                             ? QStringLiteral("✅ %1").arg(outcome.source)
                             : QStringLiteral("✅ %1 → %2").arg(outcome.source, outcome.target));
            return;
        case Kind::planned:
            printed.line(QStringLiteral("→ %1 → %2").arg(outcome.source, outcome.target));
            return;
        case Kind::failed:
            printed.line(QStringLiteral("❌ %1: %2").arg(outcome.source, outcome.reason));
            return;
        case Kind::skipped:
            printed.line(QStringLiteral("⏭️ %1: %2").arg(outcome.source, outcome.reason));
            return;
    }
}

int finish(const Totals& totals, bool json) {
    if (json) {
        ordered_json summary = ordered_json::object();
        summary["success"] = totals.success;
        summary["failed"] = totals.failed;
        summary["skipped"] = totals.skipped;
        summary["total_size"] = totals.size;
        printed.json(ordered_json{{"summary", summary}});
    } else {
        printed.line(QStringLiteral("成功 %1，失败 %2，跳过 %3，处理文件总大小: %4")
                         .arg(totals.success)
                         .arg(totals.failed)
                         .arg(totals.skipped)
                         .arg(FileClassifier::format_size(static_cast<double>(totals.size))));
    }
    printed.flush();
    return totals.failed > 0 ? EXIT_FAILED_FILES : 0;
}

Totals add_result(const ClassificationResult& result) {
    return {result.success_count, result.fail_count, result.skipped_count, result.total_size};
}

Kind kind_of(const DetailEntry& detail, bool planned) {
    if (detail.status == QLatin1String("success")) {
        return planned ? Kind::planned : Kind::placed;
    }
    return detail.status == QLatin1String("skipped") ? Kind::skipped : Kind::failed;
}

// Prints each file of a run (or of a plan) and the summary; returns the exit status.
int report_run(const ClassificationResult& result, const QList<FileItem>& files,
               const QString& folder, bool planned, bool json) {
    // Details come in the order of the records, one for each record handled.
    qsizetype next = 0;
    for (const DetailEntry& detail : result.details) {
        while (next < files.size() && files[next].path != detail.path) {
            ++next;
        }
        const FileItem* item = next < files.size() ? &files[next++] : nullptr;
        const QString source = item != nullptr ? shown(item->path, folder) : detail.file;
        const bool success = detail.status == QLatin1String("success");
        QString placed;
        if (item != nullptr && success) {
            // The category folder is a relative path below the target (the sorter refuses others).
            placed = item->target_folder;
            if (!placed.endsWith(QLatin1Char('/'))) {
                placed += QLatin1Char('/');
            }
            placed = QDir::toNativeSeparators(
                placed + (detail.placed_name.isEmpty() ? item->name : detail.placed_name));
        }
        report({source, placed, kind_of(detail, planned), success ? QString() : detail.message},
               json);
    }
    return finish(add_result(result), json);
}

int sort_command(const QCommandLineParser& parser) {
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        return usage_error(QStringLiteral("sort 需要一个文件夹"));
    }
    if (parser.isSet(QStringLiteral("move")) && parser.isSet(QStringLiteral("copy"))) {
        return usage_error(QStringLiteral("--move 和 --copy 只能选一个"));
    }
    const QString folder = QFileInfo(folders[0]).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        print_error(QStringLiteral("不是文件夹: %1").arg(folders[0]));
        return EXIT_USAGE;
    }
    const QString target =
        parser.isSet(QStringLiteral("target"))
            ? QFileInfo(parser.value(QStringLiteral("target"))).absoluteFilePath()
            : folder;
    const bool json = parser.isSet(QStringLiteral("json"));
    const QString mode =
        parser.isSet(QStringLiteral("move")) ? QStringLiteral("move") : QStringLiteral("copy");
    FileClassifier classifier;
    const StopOnSignal stop(classifier);
    const QList<FileItem> files =
        classifier.scan_files(folder, parser.isSet(QStringLiteral("deep")));
    if (interrupted) {
        return EXIT_STOPPED;
    }
    if (!classifier.last_scan_report().error.isEmpty()) {
        print_error(QStringLiteral("无法读取文件夹: %1").arg(classifier.last_scan_report().error));
        return EXIT_USAGE;
    }
    if (parser.isSet(QStringLiteral("dry-run"))) {
        return report_run(classifier.plan_files(files, target, mode), files, folder,
                          /*planned=*/true, json);
    }
    // A signal between the scan and the run's start (which clears a stop) is seen at the next
    // file or the next piece of a copy.
    const auto stop_if_interrupted = [&classifier] {
        if (interrupted) {
            classifier.request_stop();
        }
    };
    ClassificationResult result{};
    {
        ProgressLine progress;
        result = classifier.classify_files(
            files, target, mode,
            [&](int current, int total, const QString&) {
                progress.show(current, total);
                stop_if_interrupted();
            },
            [&](const QString&, qint64, qint64) { stop_if_interrupted(); });
    }
    const int status = report_run(result, files, folder, /*planned=*/false, json);
    return interrupted ? EXIT_STOPPED : status;
}

int undo_command(const QCommandLineParser& parser) {
    const bool json = parser.isSet(QStringLiteral("json"));
    FileClassifier classifier;
    const std::optional<RunSummary> run = classifier.last_run();
    if (!run) {
        if (!json) {
            printed.line(QStringLiteral("没有可撤销的整理"));
        }
        return finish({}, json);
    }
    if (parser.isSet(QStringLiteral("dry-run"))) {
        if (!json) {
            printed.line(QStringLiteral("将撤销: %1").arg(describe_run(*run)));
        }
        return finish({run->file_count, 0, 0, 0}, json);
    }
    const StopOnSignal stop(classifier);
    ClassificationResult result{};
    {
        ProgressLine progress;
        result = classifier.undo_last_run([&](int current, int total, const QString&) {
            progress.show(current, total);
            if (interrupted) {
                classifier.request_stop();
            }
        });
    }
    for (const DetailEntry& detail : result.details) {
        const Kind kind = kind_of(detail, /*planned=*/false);
        report({detail.file, {}, kind, kind == Kind::placed ? QString() : detail.message}, json);
    }
    const int status = finish(add_result(result), json);
    return interrupted ? EXIT_STOPPED : status;
}

int history_command(const QCommandLineParser& parser) {
    FileClassifier classifier;
    const std::vector<RunSummary> runs = classifier.kept_runs();
    if (!parser.isSet(QStringLiteral("json"))) {
        for (const RunSummary& run : runs) {
            printed.line(describe_run(run));
        }
        return 0;
    }
    ordered_json list = ordered_json::array();
    for (const RunSummary& run : runs) {
        list.push_back({{"started", run.started.toUTC().toString(Qt::ISODateWithMs).toStdString()},
                        {"mode", run.move ? "move" : "copy"},
                        {"files", run.file_count},
                        {"target", run.target_dir.toStdString()}});
    }
    printed.json(list);
    return 0;
}

int rules_command(const QCommandLineParser& parser) {
    FileClassifier classifier;
    const RuleMap rules = classifier.get_all_rules();
    if (!parser.isSet(QStringLiteral("json"))) {
        for (const auto& [category, rule] : rules) {
            printed.line(
                QStringLiteral("%1: %2 → %3")
                    .arg(category, rule.extensions.join(QStringLiteral(", ")), rule.folder));
        }
        return 0;
    }
    ordered_json all = ordered_json::object();
    for (const auto& [category, rule] : rules) {
        ordered_json extensions = ordered_json::array();
        for (const QString& extension : rule.extensions) {
            extensions.push_back(extension.toStdString());
        }
        all[category.toStdString()] = {{"extensions", extensions},
                                       {"folder", rule.folder.toStdString()}};
    }
    printed.json(all);
    return 0;
}

int run_command(const QStringList& arguments) {
    const QString command = arguments.value(1);
    if (std::none_of(std::begin(COMMANDS), std::end(COMMANDS),
                     [&command](const char* known) { return command == QLatin1String(known); })) {
        return usage_error(command.isEmpty() ? QStringLiteral("缺少命令")
                                             : QStringLiteral("未知的命令: %1").arg(command));
    }
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h")) {
        printed.line(usage().trimmed());
        return 0;
    }
    if (command == QStringLiteral("--version")) {
        printed.line(QStringLiteral("%1 %2").arg(APP_INFO.name, APP_INFO.version));
        return 0;
    }
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({QStringLiteral("json"), QString()});
    if (command == QStringLiteral("sort")) {
        parser.addOptions({{QStringLiteral("deep"), QString()},
                           {QStringLiteral("move"), QString()},
                           {QStringLiteral("copy"), QString()},
                           {QStringLiteral("dry-run"), QString()},
                           {QStringLiteral("target"), QString(), QStringLiteral("dir")},
                           {QStringLiteral("rules"), QString(), QStringLiteral("file")}});
    } else if (command == QStringLiteral("undo")) {
        parser.addOption({QStringLiteral("dry-run"), QString()});
    } else if (command == QStringLiteral("rules")) {
        parser.addOption({QStringLiteral("rules"), QString(), QStringLiteral("file")});
    }
    QStringList rest = arguments.mid(2);
    rest.prepend(arguments.value(0));
    if (!parser.parse(rest)) {
        return usage_error(parser.errorText());
    }
    // The window's rules unless a file is given.
    const bool own_rules = parser.optionNames().contains(QStringLiteral("rules"));
    FileClassifier::set_default_rules_file(own_rules ? parser.value(QStringLiteral("rules"))
                                                     : user_rules_path());
    if (command != QStringLiteral("sort") && !parser.positionalArguments().isEmpty()) {
        return usage_error(
            QStringLiteral("多余的参数: %1").arg(parser.positionalArguments().join(' ')));
    }
    if (command == QStringLiteral("sort")) {
        return sort_command(parser);
    }
    if (command == QStringLiteral("undo")) {
        return undo_command(parser);
    }
    if (command == QStringLiteral("history")) {
        return history_command(parser);
    }
    return rules_command(parser);
}

}  // namespace

bool is_command_line(int argc, char** argv) {
    if (argc < 2) {
        return false;
    }
    // A word that is no option is a command, a mistyped one included (told as such rather than
    // opening a window); Qt's own options and --minimized open the window.
    if (argv[1][0] != '-') {
        return true;
    }
    return std::any_of(std::begin(COMMANDS), std::end(COMMANDS),
                       [argv](const char* command) { return std::strcmp(argv[1], command) == 0; });
}

int run_command_line(const QStringList& arguments) {
    const int status = run_command(arguments);
    printed.flush();
    return status;
}

int command_line_main(int argc, char** argv) {
    // No window system is touched: this runs over SSH and on machines without a display.
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ordvale"));
    try {
        return run_command_line(QCoreApplication::arguments());
    } catch (const std::exception& error) {
        // Told at once and never waited on: a script or a server has nobody to press a key.
        print_error(QStringLiteral("命令失败: %1").arg(QString::fromLocal8Bit(error.what())));
        return EXIT_USAGE;
    }
}
