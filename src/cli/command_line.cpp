#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "core/history/history.h"
#include "core/model/rule.h"
#include "core/platform/app_folders.h"
#include "core/platform/app_info.h"
#include "core/platform/console.h"
#include "core/platform/given_path.h"
#include "core/platform/json_file.h"
#include "core/platform/system_error.h"
#include "core/rules/condition_rules.h"
#include "core/rules/name_template.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules.h"
#include "core/rules/rules_file.h"
#include "core/scan/scanner.h"
#include "core/sort/run_folders.h"
#include "core/sort/sort_session.h"
#include "progress_line.h"
#include "run_report.h"
#include "stop_on_signal.h"

using nlohmann::ordered_json;

namespace {

// Covers more than wrong usage: an unreadable rules file, a folder that can't be scanned and an
// exception caught in command_line_main end with it too.
constexpr int EXIT_USAGE = 2;
// The shell convention of 128 plus the signal number, here 128 + 2 for SIGINT; SIGTERM is told by
// the same status.
constexpr int EXIT_STOPPED = 130;

const char* const COMMANDS[] = {"sort",   "undo", "history", "rules",
                                "--help", "-h",   "help",    "--version"};
// Options that take a value: a missing one is told by its name.
const char* const VALUE_OPTIONS[] = {"target", "rules", "duplicates", "keep",      "albums",
                                     "id",     "check", "similar",    "similarity"};

// The usage, with the name the program was started by (ordvale, or ordvale-cli on Windows).
QString usage() {
    const QString text = QStringLiteral(
        "用法:\n"
        "  %1 sort 文件夹 [--deep [--keep-folders [--albums whole|album-first|date-first]]]\n"
        "%2[--move | --copy] [--target 目标文件夹] [--duplicates keep|skip|folder|trash]\n"
        "%2[--keep oldest|sorted|in:文件夹]...\n"
        "%2[--similar skip|folder|trash [--similarity strict|normal|loose]]\n"
        "%2[--remove-empty-folders] [--rules 规则文件] [--dry-run] [--json]\n"
        "  %1 undo [--id 编号 [--with-later] [--file 路径]...] [--dry-run] [--json]\n"
        "  %1 history [--json]\n"
        "  %1 rules [--rules 规则文件] [--json]\n"
        "  %1 rules --check 规则文件\n"
        "  %1 --help | --version\n"
        "\n"
        "命令:\n"
        "  sort     扫描文件夹并按分类整理（默认复制，--move 移动）\n"
        "  undo     撤销最近一次整理（正在进行时不撤销），或 --id 指定的整理\n"
        "  history  列出可撤销的整理记录，第一列是整理编号\n"
        "  rules    列出生效的条件规则和分类规则\n"
        "\n"
        "选项:\n"
        "  --deep          同时扫描所有子文件夹\n"
        "  --keep-folders  深度扫描时保留子文件夹结构\n"
        "  --remove-empty-folders\n"
        "                  移动后删除因此变空的子文件夹（可撤销）\n"
        "  --albums whole|album-first|date-first\n"
        "                  子文件夹与日期：相册保持完整（默认）、相册在前，或日期在前\n"
        "  --move          移动文件\n"
        "  --copy          复制文件（默认）\n"
        "  --target 目录   整理到此文件夹（默认为扫描的文件夹）\n"
        "  --duplicates keep|skip|folder|trash\n"
        "                  重复文件：照常整理（默认）、跳过、移到「重复文件」，或移到回收站\n"
        "  --keep oldest|sorted|in:文件夹\n"
        "                  一组相同的文件保留哪一个：最早的（默认）、已整理的，或此文件夹中的\n"
        "                  （in: 可多次给出，先给出的优先）\n"
        "  --similar skip|folder|trash\n"
        "                  "
        "查找相似照片：跳过、移到「相似照片」，或移到回收站（每组保留像素最多的一张）\n"
        "  --similarity strict|normal|loose\n"
        "                  相似程度：严格、一般（默认）或宽松\n"
        "  --rules 文件    使用此规则文件（也可以是 rules --json 的输出）\n"
        "  --check 文件    检查规则文件，逐行列出每个问题及其位置\n"
        "  --dry-run       只显示将要进行的操作，不做任何更改\n"
        "  --id 编号       撤销该编号的整理（见 history 的第一列）\n"
        "  --with-later    之后的整理又移动了其中的文件时，先撤销那些整理\n"
        "  --file 路径     只撤销该整理放在此路径的文件及其同组文件（可多次给出）\n"
        "                  （文件夹代表整理放在其中的所有文件；相对路径从整理的目标文件夹算起）\n"
        "  --json          以 JSON 输出\n"
        "\n"
        "退出状态:\n"
        "  0    全部文件已整理（或无事可做）\n"
        "  1    有文件失败或有文件夹无法读取，或整理无法记录、目标无法写入、输出无法写入\n"
        "  2    用法错误、规则文件无法读取、文件夹不是文件夹，或是系统文件夹、无效的目标文件夹\n"
        "  130  被 Ctrl+C 或 SIGTERM 停止（已整理的部分可以撤销）\n"
        "\n"
        "环境变量:\n"
        "  ORDVALE_HOME=目录  规则保存在 目录/config，整理记录保存在 目录/data\n"
        "\n"
        "规则文件 user_rules.json 的格式见使用帮助的“规则”一页。\n");
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Only the window's program opens a window.
    return text.arg(program, QString(program.size() + 8, QLatin1Char(' '))) +
           (program == QStringLiteral("ordvale-cli")
                ? QString()
                : QStringLiteral("不带命令启动时打开程序窗口。\n"));
}

// Returns the status so that a check can end its command in one statement. The usage follows the
// message on the same stream, which leaves the results' output empty.
int usage_error(const QString& message) {
    print_error(message);
    print_error(usage().trimmed());
    return EXIT_USAGE;
}

// The --keep values: oldest or sorted once, or in:FOLDER as often as wanted; nothing when they
// are none of these or mix them.
std::optional<KeepChoice> keep_choice_of(const QStringList& values) {
    KeepChoice keep;
    for (const QString& value : values) {
        if (value.startsWith(QStringLiteral("in:")) && value.size() > 3) {
            keep.kind = KeepKind::in_folders;
            keep.folders.append(QFileInfo(value.mid(3)).absoluteFilePath());
            continue;
        }
        const std::optional<KeepKind> kind = value_of_key(KEEP_KINDS, value);
        if (!kind || *kind == KeepKind::in_folders || values.size() > 1) {
            return std::nullopt;  // oldest or sorted stand alone
        }
        keep.kind = *kind;
    }
    return keep;
}

// The window's rules unless a file is given (checked readable before the command starts).
QString rules_file_of(const QCommandLineParser& parser) {
    return parser.optionNames().contains(QStringLiteral("rules"))
               ? parser.value(QStringLiteral("rules"))
               : user_rules_path();
}

// The arguments as the system gave them, for a value whose bytes are no valid UTF-8 (the text
// of such a value holds U+FFFD and names another path).
std::vector<QByteArray>& raw_arguments() {
    // Filled by command_line_main before the command runs and read by native_target. Where
    // run_command_line is called without that, the list is empty and a target is known by its text
    // alone.
    static std::vector<QByteArray> arguments;
    return arguments;
}

// The target's own bytes where its text lost some; empty where the text gives it exactly.
NativePath native_target(const QString& text) {
#ifdef Q_OS_WIN
    Q_UNUSED(text);
    return {};
#else
    // Decoding puts U+FFFD where bytes are invalid, so text without it stands for its bytes
    // exactly and no search is needed.
    if (!text.contains(QChar(0xFFFD))) {
        return {};
    }
    const std::vector<QByteArray>& raw = raw_arguments();
    for (size_t i = 0; i < raw.size(); ++i) {
        QByteArray value;
        // Both spellings count because the parser is set to read single-dash words as long
        // options. The bound on i + 1 keeps a trailing --target from reading past the end.
        if ((raw[i] == "--target" || raw[i] == "-target") && i + 1 < raw.size()) {
            value = raw[i + 1];
        } else if (raw[i].startsWith("--target=")) {
            // Skips the nine characters of "--target=".
            value = raw[i].mid(9);
        }
        // The decoded bytes must give the very text the parser returned, so a --target with
        // another value, or the same word used as some other argument, is passed over.
        if (!value.isEmpty() && QString::fromLocal8Bit(value) == text) {
            return absolute_native(value.toStdString());
        }
    }
    return {};
#endif
}

// The parser's error in the program's language: an unknown option, or one missing its value.
QString parse_error(const QCommandLineParser& parser, const QStringList& arguments) {
    // Names come from the parser without dashes, so they are put back by length: x is told as -x,
    // and foo as --foo.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return QStringLiteral("未知的选项：%1")
            .arg(name.size() == 1 ? QStringLiteral("-") + name : QStringLiteral("--") + name);
    }
    // An option can lack its value only at the very end, since anywhere else the parser takes the
    // next word as the value. For "sort docs --target" the last word is --target and is named as
    // typed.
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    for (const char* option : VALUE_OPTIONS) {
        const QString name = QLatin1String(option);
        if (last == QStringLiteral("--") + name || last == QStringLiteral("-") + name) {
            return QStringLiteral("选项 %1 缺少值").arg(last);
        }
    }
    // What is left, such as a value given to a flag (--json=1), is told in the parser's words.
    return parser.errorText();
}

// Whether a file can be made in the folder, or in the nearest folder above it that exists (the
// run makes the rest); empty when it can, the reason otherwise.
QString folder_write_problem(const QString& folder) {
    QString existing = folder;
    while (!QFileInfo(existing).exists()) {
        const QString up = QFileInfo(existing).absolutePath();
        if (up == existing) {
            break;
        }
        existing = up;
    }
    if (!QFileInfo(existing).isDir()) {
        return QStringLiteral("不是文件夹");
    }
    QTemporaryFile probe(QDir(existing).filePath(QStringLiteral(".ordvale-probe-XXXXXX")));
    if (probe.open()) {
        return {};
    }
    // The system's reason in the program's words, never Qt's English text.
#ifdef Q_OS_WIN
    const unsigned long error = GetLastError();
    return probe.error() == QFileDevice::PermissionsError ? errno_text(EACCES)
                                                          : windows_error_text(error);
#else
    const int error = errno;
    return probe.error() == QFileDevice::PermissionsError ? errno_text(EACCES) : errno_text(error);
#endif
}

// Each subfolder the scan could not read, on standard error; the status it leaves the command
// (1 when there is any: the files there were not sorted).
int report_unreadable_folders(const ScanReport& report) {
    for (const UnreadableFolder& folder : report.unreadable) {
        print_error(shown_text(unreadable_folder_text(folder)));
    }
    if (const qsizetype more = report.unreadable_folders - report.unreadable.size(); more > 0) {
        print_error(QStringLiteral("另有 %1 个文件夹无法读取").arg(more));
    }
    return report.unreadable_folders > 0 ? EXIT_FAILED_FILES : 0;
}

int sort_command(const QCommandLineParser& parser) {
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        return usage_error(QStringLiteral("sort 需要一个文件夹"));
    }
    if (parser.isSet(QStringLiteral("move")) && parser.isSet(QStringLiteral("copy"))) {
        return usage_error(QStringLiteral("--move 和 --copy 只能选一个"));
    }
    const QString folder = given_path(folders[0]);
    if (!QFileInfo(folder).isDir()) {
        print_error(QStringLiteral("不是文件夹: %1").arg(folders[0]));
        return EXIT_USAGE;
    }
    if (parser.isSet(QStringLiteral("target")) &&
        parser.value(QStringLiteral("target")).isEmpty()) {
        // An unset variable in a script: never the working directory.
        return usage_error(QStringLiteral("目标文件夹不能为空"));
    }
    const QString target = parser.isSet(QStringLiteral("target"))
                               ? given_path(parser.value(QStringLiteral("target")))
                               : folder;
    if (const Result<void> allowed = check_run_folders(folder, target); !allowed) {
        print_error(allowed.error());
        return EXIT_USAGE;
    }
    const bool json = parser.isSet(QStringLiteral("json"));
    const std::optional<DuplicateChoice> duplicates =
        parser.isSet(QStringLiteral("duplicates"))
            ? duplicate_choice_of_key(parser.value(QStringLiteral("duplicates")))
            : DuplicateChoice::sort_as_usual;
    if (!duplicates) {
        return usage_error(QStringLiteral("--duplicates 只能是 keep、skip、folder 或 trash"));
    }
    const std::optional<SimilarChoice> similar =
        parser.isSet(QStringLiteral("similar"))
            ? similar_choice_of_key(parser.value(QStringLiteral("similar")))
            : SimilarChoice::off;
    if (!similar || (parser.isSet(QStringLiteral("similar")) && *similar == SimilarChoice::off)) {
        return usage_error(QStringLiteral("--similar 只能是 skip、folder 或 trash"));
    }
    const std::optional<Similarity> similarity =
        parser.isSet(QStringLiteral("similarity"))
            ? similarity_of_key(parser.value(QStringLiteral("similarity")))
            : Similarity::normal;
    if (!similarity) {
        return usage_error(QStringLiteral("--similarity 只能是 strict、normal 或 loose"));
    }
    const RunOptions options{parser.isSet(QStringLiteral("move")) ? SortMode::move : SortMode::copy,
                             *duplicates, *similar};
    const std::optional<AlbumStyle> albums =
        parser.isSet(QStringLiteral("albums"))
            ? value_of_key(ALBUM_STYLES, parser.value(QStringLiteral("albums")))
            : AlbumStyle::whole;
    if (!albums) {
        return usage_error(QStringLiteral("--albums 只能是 whole、album-first 或 date-first"));
    }
    RunOptions run_options = options;
    run_options.remove_empty_folders = parser.isSet(QStringLiteral("remove-empty-folders"));
    run_options.scanned_folder = folder;
    const std::optional<KeepChoice> keep = keep_choice_of(parser.values(QStringLiteral("keep")));
    if (!keep) {
        return usage_error(
            QStringLiteral("--keep 只能是 oldest、sorted 或 in:文件夹（in: 可多次给出）"));
    }
    for (const QString& value : parser.values(QStringLiteral("keep"))) {
        // A misspelt folder would keep nothing: the copy meant to stay could be the one skipped.
        if (value.startsWith(QStringLiteral("in:")) && !QFileInfo(value.mid(3)).isDir()) {
            print_error(QStringLiteral("--keep in: 不是文件夹: %1").arg(value.mid(3)));
            return EXIT_USAGE;
        }
    }
    const RuleStore rules(rules_file_of(parser));
    History history(History::default_folder());
    SortSession session(rules, history, RunKind::command_line);
    StopOnSignal stop;
    const auto poll = [&stop](auto&&...) { stop.poll(); };
    const bool deep = parser.isSet(QStringLiteral("deep"));
    Scanned scanned = session.scan(
        folder,
        ScanOptions{deep, deep && parser.isSet(QStringLiteral("keep-folders")), target, *albums},
        stop.token(), poll);
    if (StopOnSignal::interrupted()) {
        return EXIT_STOPPED;
    }
    if (!scanned.report.error.isEmpty()) {
        print_error(QStringLiteral("无法读取文件夹: %1").arg(scanned.report.error));
        return EXIT_USAGE;
    }
    const int unread_status = report_unreadable_folders(scanned.report);
    QList<FileItem>& files = scanned.files;
    // A target named by bytes that are no UTF-8 is taken as those bytes, never as a twin.
    const NativePath target_bytes = parser.isSet(QStringLiteral("target"))
                                        ? native_target(parser.value(QStringLiteral("target")))
                                        : NativePath();
    const SortTarget into{target, target_bytes};
    if (options.duplicates != DuplicateChoice::sort_as_usual) {
        if (session.find_duplicates(files, into, stop.token(), poll, *keep) == StepEnd::stopped) {
            return EXIT_STOPPED;
        }
    }
    if (options.similar != SimilarChoice::off &&
        session.find_similar(files, *similarity, stop.token(), poll) == StepEnd::stopped) {
        return EXIT_STOPPED;
    }
    if (parser.isSet(QStringLiteral("dry-run"))) {
        return std::max(
            unread_status,
            report_run(session.plan(files, into, run_options), files, folder,
                       /*planned=*/true, json, session.decisions(files, scanned.report.started_ns),
                       options.duplicates, options.similar));
    }
    if (const QString problem = folder_write_problem(target); !problem.isEmpty()) {
        print_error(QStringLiteral("无法写入目标文件夹 %1：%2")
                        .arg(QDir::toNativeSeparators(target), problem));
        return EXIT_FAILED_FILES;
    }
    // A signal that came since the last look stops the run before its first file.
    stop.poll();
    ClassificationResult result{};
    {
        ProgressLine progress;
        result = session.run(
            files, into, run_options, stop.token(),
            [&](int current, int total, const QString&) {
                progress.show(current, total);
                stop.poll();
            },
            poll);
    }
    if (result.failure && result.failure->code == FailureCode::not_recorded) {
        print_error(result.failure->text);
        return EXIT_FAILED_FILES;
    }
    report_run_id(result.run_id);
    const int status = report_run(result, files, folder, /*planned=*/false, json);
    if (result.failure) {
        print_error(result.failure->text);
        return StopOnSignal::interrupted() ? EXIT_STOPPED : EXIT_FAILED_FILES;
    }
    return StopOnSignal::interrupted() ? EXIT_STOPPED : std::max(unread_status, status);
}

// "撤销 #{n}（{time} {方式} {操作} {count} 个文件）": the run an undo takes back.
QString undo_heading(const RunSummary& run, bool planned) {
    return QStringLiteral("%1撤销 %2（%3）")
        .arg(planned ? QStringLiteral("将") : QString(), run_number_text(run.id), run_heading(run));
}

// --dry-run: what an undo of the run would do now, counted, and what it would leave and why.
int report_undo_plan(const UndoPlan& plan, bool json) {
    report_run_id(plan.run.id);
    if (json) {
        ordered_json later = ordered_json::array();
        for (const LaterRun& run : plan.later) {
            later.push_back({{"id", run.id},
                             {"files", run.files},
                             {"ready", run.ready},
                             {"blocked", run.blocked}});
        }
        for (const RunFile& file : plan.blocked) {
            print_out(ordered_json{{"id", plan.run.id},
                                   {"source", QDir::toNativeSeparators(file.source).toStdString()},
                                   {"target", QDir::toNativeSeparators(file.target).toStdString()},
                                   {"status", "skipped"},
                                   {"reason", file.reason.toStdString()}});
        }
        print_out(ordered_json{{"summary",
                                {{"id", plan.run.id},
                                 {"ready", plan.ready},
                                 {"blocked", plan.blocked.size()},
                                 {"later", later},
                                 {"dry_run", true}}}});
        return 0;
    }
    print_out(undo_heading(plan.run, true));
    for (const LaterRun& run : plan.later) {
        print_out(undo_first_text(run));
    }
    for (const RunFile& file : plan.blocked) {
        print_out(QStringLiteral("⏭️ %1: %2")
                      .arg(QDir::toNativeSeparators(file.source), file.reason));
    }
    print_out(undo_count_text(plan));
    return 0;
}

int undo_command(const QCommandLineParser& parser) {
    const bool json = parser.isSet(QStringLiteral("json"));
    History history(History::default_folder());
    int id = 0;
    if (parser.isSet(QStringLiteral("id"))) {
        bool number = false;
        id = parser.value(QStringLiteral("id")).toInt(&number);
        if (!number || id <= 0) {
            return usage_error(QStringLiteral("--id 须是整理编号（正整数）"));
        }
    } else if (parser.isSet(QStringLiteral("file"))) {
        return usage_error(QStringLiteral("--file 须与 --id 一起给出"));
    } else {
        const Result<std::optional<RunSummary>> newest = history.newest_run();
        if (!newest) {
            print_error(newest.error());
            return EXIT_FAILED_FILES;
        }
        if (!*newest) {
            if (!json) {
                print_out(QStringLiteral("没有可撤销的整理"));  // and no counts of nothing
                return 0;
            }
            return report_summary(0, 0, 0, 0, json);
        }
        id = (*newest)->id;
    }
    const QStringList files = parser.values(QStringLiteral("file"));
    const Result<UndoPlan> plan = history.plan_undo(id, files);
    if (!plan) {
        print_error(QStringLiteral("无法撤销：%1").arg(plan.error()));
        // A path the run placed nothing at is the caller's mistake.
        return plan.code() == FailureCode::invalid ? EXIT_USAGE : EXIT_FAILED_FILES;
    }
    if (parser.isSet(QStringLiteral("dry-run"))) {
        return report_undo_plan(*plan, json);
    }
    const bool with_later = parser.isSet(QStringLiteral("with-later"));
    if (!plan->later.empty() && !with_later) {
        for (const LaterRun& run : plan->later) {
            print_error(later_run_text(run));
        }
        print_error(QStringLiteral("未撤销 %1：须先撤销之后的整理（加上 --with-later 一并撤销）")
                        .arg(run_number_text(id)));
        return EXIT_FAILED_FILES;
    }
    if (!json) {
        print_out(undo_heading(plan->run, false));
    }
    // The later runs the look found, and no others: one that starts meanwhile is refused.
    std::vector<int> later;
    for (const LaterRun& run : plan->later) {
        later.push_back(run.id);
    }
    StopOnSignal stop;
    Result<std::vector<UndoneRun>> undone = Failure{FailureCode::system, {}};
    {
        ProgressLine progress;
        const std::stop_token token = stop.token();
        undone = history.undo_run(
            id, later,
            [&](int current, int total, const QString&) {
                progress.show(current, total);
                stop.poll();
            },
            [&token] { return token.stop_requested(); }, files);
    }
    if (!undone) {
        print_error(QStringLiteral("无法撤销：%1").arg(undone.error()));
        return EXIT_FAILED_FILES;
    }
    const int status = report_undo(*undone, id, json);
    return StopOnSignal::interrupted() ? EXIT_STOPPED : status;
}

int history_command(const QCommandLineParser& parser) {
    const History history(History::default_folder());
    std::vector<RunSummary> runs;
    for (RunSummary& run : history.all_runs()) {
        if (run.state == RunState::undoable || run.state == RunState::partly_undone) {
            runs.push_back(std::move(run));
        }
    }
    if (!parser.isSet(QStringLiteral("json"))) {
        if (runs.empty()) {
            print_out(QStringLiteral("没有整理记录"));
        }
        for (const RunSummary& run : runs) {
            const QString state = run.state == RunState::partly_undone
                                      ? QStringLiteral(" · %1").arg(run_state_text(run.state))
                                      : QString();
            print_out(QStringLiteral("%1 %2 %3 %4 %5 个文件 → %6%7")
                          .arg(run_number_text(run.id), run_time(run), run_kind_text(run.kind),
                               run_operation_text(run))
                          .arg(run.file_count)
                          .arg(shown_text(QDir::toNativeSeparators(run.target_dir)), state));
        }
        return 0;
    }
    ordered_json list = ordered_json::array();
    for (const RunSummary& run : runs) {
        list.push_back({{"id", run.id},
                        {"started", run.started.toUTC().toString(Qt::ISODateWithMs).toStdString()},
                        {"mode", run.move ? "move" : "copy"},
                        {"files", run.file_count},
                        {"target", run.target_dir.toStdString()},
                        {"kind", run_kind_key(run.kind)},
                        {"source", run.source_dir.toStdString()},
                        {"state", run_state_key(run.state)}});
    }
    print_out(list);
    return 0;
}

// Every problem of a rules file, one a line: 0 when there is none, else 2.
int check_command(const QString& file) {
    const QStringList problems = rules_file_problem_lines(file);
    if (problems.isEmpty()) {
        print_out(QStringLiteral("规则文件没有问题：%1").arg(QDir::toNativeSeparators(file)));
        return 0;
    }
    for (const QString& problem : problems) {
        print_out(problem);
    }
    return EXIT_USAGE;
}

int rules_command(const QCommandLineParser& parser) {
    if (parser.isSet(QStringLiteral("check"))) {
        return check_command(parser.value(QStringLiteral("check")));
    }
    const RuleStore store(rules_file_of(parser));
    const RuleMap rules = store.all_rules();
    const ConditionRules conditions = store.condition_rules();
    if (!parser.isSet(QStringLiteral("json"))) {
        if (!conditions.isEmpty()) {
            print_out(QStringLiteral("条件规则（按顺序，先于分类）:"));
            for (const ConditionRule& rule : conditions) {
                const Result<void> usable = check_condition_rule(rule);
                print_out(
                    QStringLiteral("  %1: %2 → %3%4")
                        .arg(rule.name, condition_words(rule), rule.folder,
                             usable
                                 ? QString()
                                 : QStringLiteral("（⚠️ 无效：%1）").arg(usable.error())));
            }
            print_out(QStringLiteral("分类规则:"));
        }
        for (const auto& [category, rule] : rules) {
            const DateFolders spread = store.date_folders(category);
            const QString rename = store.rename_template(category);
            QString renamed;
            if (!rename.isEmpty()) {
                const Result<NameTemplate> parsed = NameTemplate::parse(rename);
                renamed = parsed
                              ? QStringLiteral("（重命名为 %1）").arg(rename)
                              : QStringLiteral("（⚠️ 无效：重命名模板无效：%1）")
                                    .arg(parsed.error());
            }
            print_out(
                QStringLiteral("%1: %2 → %3%4%5")
                    .arg(category, rule.extensions.join(QStringLiteral(", ")), rule.folder,
                         spread == DateFolders::none
                             ? QString()
                             : QStringLiteral("（%1分文件夹）").arg(date_folders_text(spread)),
                         renamed));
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
        const DateFolders spread = store.date_folders(category);
        if (spread != DateFolders::none) {
            all[category.toStdString()]["date_folders"] = date_folders_key(spread).toStdString();
        }
        if (const QString rename = store.rename_template(category); !rename.isEmpty()) {
            all[category.toStdString()]["rename"] = rename.toStdString();
        }
    }
    if (!conditions.isEmpty()) {
        // The rules file's own form of them, so that a script can write them back.
        all["condition_rules"] = condition_rules_json(conditions);
    }
    if (const QStringList& cameras = store.book().camera_folders; !cameras.isEmpty()) {
        all["camera_folders"] = to_json_array(cameras);
    }
    print_out(all);
    return 0;
}

int run_command(const QStringList& arguments) {
    const QString command = arguments.value(1);
    if (std::none_of(std::begin(COMMANDS), std::end(COMMANDS),
                     [&command](const char* known) { return command == QLatin1String(known); })) {
        return usage_error(command.isEmpty() ? QStringLiteral("缺少命令")
                                             : QStringLiteral("未知的命令: %1").arg(command));
    }
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") ||
        command == QStringLiteral("help")) {
        print_out(usage().trimmed());
        return 0;
    }
    if (command == QStringLiteral("--version")) {
        print_out(QStringLiteral("%1 %2").arg(APP_INFO.name, APP_INFO.version));
        return 0;
    }
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({QStringLiteral("json"), QString()});
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    if (command == QStringLiteral("sort")) {
        parser.addOptions({{QStringLiteral("deep"), QString()},
                           {QStringLiteral("keep-folders"), QString()},
                           {QStringLiteral("remove-empty-folders"), QString()},
                           {QStringLiteral("move"), QString()},
                           {QStringLiteral("copy"), QString()},
                           {QStringLiteral("dry-run"), QString()},
                           {QStringLiteral("target"), QString(), QStringLiteral("dir")},
                           {QStringLiteral("duplicates"), QString(), QStringLiteral("choice")},
                           {QStringLiteral("albums"), QString(), QStringLiteral("style")},
                           {QStringLiteral("keep"), QString(), QStringLiteral("which")},
                           {QStringLiteral("similar"), QString(), QStringLiteral("choice")},
                           {QStringLiteral("similarity"), QString(), QStringLiteral("level")},
                           {QStringLiteral("rules"), QString(), QStringLiteral("file")}});
    } else if (command == QStringLiteral("undo")) {
        parser.addOptions({{QStringLiteral("dry-run"), QString()},
                           {QStringLiteral("with-later"), QString()},
                           {QStringLiteral("id"), QString(), QStringLiteral("n")},
                           {QStringLiteral("file"), QString(), QStringLiteral("path")}});
    } else if (command == QStringLiteral("rules")) {
        parser.addOptions({{QStringLiteral("rules"), QString(), QStringLiteral("file")},
                           {QStringLiteral("check"), QString(), QStringLiteral("file")}});
    }
    QStringList rest = arguments.mid(2);
    rest.prepend(arguments.value(0));
    if (!parser.parse(rest)) {
        return usage_error(parse_error(parser, rest));
    }
    if (parser.isSet(QStringLiteral("help"))) {
        print_out(usage().trimmed());
        return 0;
    }
    // The window's rules unless a file is given; a given file must be read, never replaced by
    // the built-in rules in silence.
    const bool own_rules = parser.optionNames().contains(QStringLiteral("rules"));
    if (own_rules) {
        const QString rules = parser.value(QStringLiteral("rules"));
        if (const Result<void> readable = check_rules_file(rules); !readable) {
            print_error(readable.code() == FailureCode::invalid
                            ? QStringLiteral("%1（%2）")
                                  .arg(readable.error(), QDir::toNativeSeparators(rules))
                            : QStringLiteral("无法读取规则文件 %1：%2")
                                  .arg(QDir::toNativeSeparators(rules), readable.error()));
            return EXIT_USAGE;
        }
    }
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
    // Compares whole words: --version is found and gives true, --minimized is not and gives false.
    return std::any_of(std::begin(COMMANDS), std::end(COMMANDS),
                       [argv](const char* command) { return std::strcmp(argv[1], command) == 0; });
}

int run_command_line(const QStringList& arguments) {
    const int status = run_command(arguments);
    // A run has finished (and is journaled) whatever became of its output; the caller is told.
    if (const QString error = flush_out(); !error.isEmpty()) {
        print_error(QStringLiteral("无法写入输出：%1").arg(error));
        // A status that already tells of a problem, such as 130, is kept; only a 0 is turned into
        // 1.
        return status == 0 ? EXIT_FAILED_FILES : status;
    }
    return status;
}

int command_line_main(int argc, char** argv) {
    // No window system is touched: this runs over SSH and on machines without a display.
    const QCoreApplication app(argc, argv);
    name_application();
    for (int i = 0; i < argc; ++i) {
        raw_arguments().emplace_back(argv[i]);
    }
    try {
        return run_command_line(QCoreApplication::arguments());
    } catch (const std::exception& error) {
        // Told at once and never waited on: a script or a server has nobody to press a key.
        print_error(QStringLiteral("命令失败: %1").arg(QString::fromLocal8Bit(error.what())));
        // Shares its status with usage errors, so that a caller sees 1 just for runs, undos and
        // output that failed.
        return EXIT_USAGE;
    }
}
