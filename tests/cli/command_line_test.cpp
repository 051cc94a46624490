// The real executable's commands, run as a script would run them: no display, no window system.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

#include <QRadioButton>
#include <QRegularExpression>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/watch/folder_watch.h"
#include "gui/sort/classify_page.h"
#include "support/engine.h"
#include "support/gui_test.h"
#include "support/media_files.h"
#include "support/photo_files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

struct Ran {
    int status = -1;
    QString out;
    QString err;
};

// Starts the command-line program in root with home as its ORDVALE_HOME (rules, history), and
// no display of any kind.
void start_ordvale(QProcess& program, const QString& root, const QString& home,
                   const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(display);
    }
    environment.insert("ORDVALE_HOME", QDir::toNativeSeparators(home));  // never the user's own
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(root);
    program.start(QCoreApplication::applicationDirPath() + "/" + ORDVALE_CLI_EXECUTABLE, arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
}

Ran run_ordvale(const QString& root, const QString& home, const QStringList& arguments) {
    QProcess program;
    start_ordvale(program, root, home, arguments);
    EXPECT_TRUE(program.waitForFinished(120000));
    // Windows writes text with CRLF line ends; the lines are what is checked.
    const auto text = [](const QByteArray& bytes) {
        return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    return {program.exitCode(), text(program.readAllStandardOutput()),
            text(program.readAllStandardError())};
}

class CommandLineTest : public TempDirTest {
  protected:
    void SetUp() override {
        write_file("in/报告.docx", "doc");
        write_file("in/照片.jpg", "jpg");
        write_file("in/sub/歌.mp3", "mp3");
        write_file("in/desktop.ini", "ini");
    }

    Ran ordvale(const QStringList& arguments) {
        return run_ordvale(root(), path("home"), arguments);
    }

    QString history() { return path("home/data/history"); }
};

TEST_F(CommandLineTest, SortCopiesOrMovesAndUndoTakesEachRunBack) {
    const Ran copied = ordvale({"sort", path("in"), "--deep"});
    EXPECT_EQ(copied.status, 0) << copied.err.toStdString();
    EXPECT_EQ(copied.err, "") << "no progress line where standard error is no terminal";
    const QStringList lines = copied.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QDir::toNativeSeparators("✅ sub/歌.mp3 → 音乐/歌.mp3")))
        << copied.out.toStdString();
    EXPECT_TRUE(lines.contains("⏭️ desktop.ini: 系统文件，已跳过"));
    EXPECT_EQ(lines.last(), "成功 3，失败 0，跳过 1，处理文件总大小: 9.00 B");
    EXPECT_EQ(read_file("in/音乐/歌.mp3"), "mp3");
    EXPECT_TRUE(exists("in/sub/歌.mp3")) << "copy unless --move";

    const auto runs =
        nlohmann::ordered_json::parse(ordvale({"history", "--json"}).out.toStdString());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["mode"], "copy");
    EXPECT_EQ(runs[0]["files"], 3);
    EXPECT_EQ(runs[0]["kind"], "command_line");
    EXPECT_EQ(runs[0]["source"], path("in").toStdString());
    const Ran listed = ordvale({"history"});
    EXPECT_TRUE(listed.out.trimmed().endsWith("命令行 复制 3 个文件 → " +
                                              QDir::toNativeSeparators(path("in"))))
        << listed.out.toStdString();
    EXPECT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_FALSE(exists("in/音乐/歌.mp3"));

    const Ran moved = ordvale({"sort", path("in"), "--deep", "--move", "--target", path("out")});
    EXPECT_EQ(moved.status, 0) << moved.err.toStdString();
    EXPECT_TRUE(moved.out.contains(QDir::toNativeSeparators("✅ 报告.docx → 文档/报告.docx")))
        << moved.out.toStdString();
    EXPECT_EQ(read_file("out/文档/报告.docx"), "doc");
    EXPECT_FALSE(exists("in/报告.docx"));
    EXPECT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_EQ(read_file("in/报告.docx"), "doc");
    EXPECT_EQ(read_file("in/sub/歌.mp3"), "mp3");
    EXPECT_EQ(ordvale({"history"}).out, "没有整理记录\n") << "both runs are undone";
}

TEST_F(CommandLineTest, DryRunChangesNothingAndJsonLinesParse) {
    const QHash<QString, QByteArray> before = snapshot("in");
    const Ran planned = ordvale({"sort", path("in"), "--deep", "--move", "--dry-run"});
    EXPECT_EQ(planned.status, 0);
    EXPECT_TRUE(planned.out.contains(QDir::toNativeSeparators("→ 照片.jpg → 图片/照片.jpg")))
        << planned.out.toStdString();
    const Ran json = ordvale({"sort", path("in"), "--move", "--dry-run", "--json"});
    EXPECT_EQ(snapshot("in"), before);
    EXPECT_EQ(ordvale({"history"}).out, "没有整理记录\n") << "no journal for a dry run";
    const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);  // three files directly in the folder, then the summary
    for (const QString& line : lines.mid(0, 3)) {
        const auto object = nlohmann::ordered_json::parse(line.toStdString());
        EXPECT_TRUE(object.contains("source") && object.contains("target") &&
                    object.contains("status") && object.contains("reason"));
    }
    const auto summary = nlohmann::ordered_json::parse(lines.last().toStdString());
    EXPECT_EQ(summary["summary"]["success"], 2);
    EXPECT_EQ(summary["summary"]["skipped"], 1);
    EXPECT_EQ(summary["summary"]["total_size"], 6);
}

// What a dry run prints is what the run then does, clash names included: a name taken in the
// target, and one name two files of the run want.
TEST_F(CommandLineTest, DryRunTellsTheNamesTheRunGives) {
    write_file("in/sub/照片.jpg", "another jpg");
    write_file("out/图片/照片.jpg", "already there");
    const QStringList arguments = {"sort", path("in"), "--deep", "--target", path("out")};
    const Ran planned = ordvale(arguments + QStringList{"--dry-run"});
    EXPECT_EQ(ordvale({"history"}).out, "没有整理记录\n");
    const Ran done = ordvale(arguments);
    for (const char* name : {"图片/照片_1.jpg", "图片/照片_2.jpg"}) {
        EXPECT_TRUE(planned.out.contains(" → " + QDir::toNativeSeparators(name) +
                                         QString::fromUtf8("  · 依据：图片\n")))
            << planned.out.toStdString();
    }
    QStringList as_done = planned.out.split('\n', Qt::SkipEmptyParts);
    QStringList lines_done = done.out.split('\n', Qt::SkipEmptyParts);
    // The summaries differ: one says what would happen, the other what did; a plan says why.
    EXPECT_EQ(as_done.takeLast(), "将整理 4 个，跳过 1 个，共 20.00 B");
    lines_done.takeLast();
    as_done.replaceInStrings(QRegularExpression("^→ "), "✅ ");
    as_done.replaceInStrings(QRegularExpression("  · 依据：.*$"), "");
    EXPECT_EQ(as_done, lines_done);
    EXPECT_EQ(read_file("out/图片/照片.jpg"), "already there");
    EXPECT_EQ(read_file("out/图片/照片_1.jpg").size() + read_file("out/图片/照片_2.jpg").size(),
              QByteArray("jpg"
                         "another jpg")
                  .size());
}

TEST_F(CommandLineTest, ExitStatuses) {
    const struct {
        QStringList arguments;
        int status;
        QString printed;  // on standard output or error
    } cases[] = {
        {{"--version"}, 0, "电脑Ordvale 1.0.0"},
        {{"--help"}, 0, "用法:"},
        {{"sort"}, 2, "sort 需要一个文件夹"},
        {{"sort", path("missing")}, 2, "不是文件夹: " + path("missing")},
        {{"sort", path("in"), "--move", "--copy"}, 2, "--move 和 --copy 只能选一个"},
        {{"sort", path("in"), "--colour"}, 2, "未知的选项：--colour"},
        {{"sort", path("in"), "--target"}, 2, "选项 --target 缺少值"},
        {{"sort", path("in"), "--target", ""}, 2, "目标文件夹不能为空"},
        {{"sort", path("in"), "--rules", path("missing.json")},
         2,
         "无法读取规则文件 " + QDir::toNativeSeparators(path("missing.json")) + "：文件不存在"},
        {{"rules", "--rules", path("broken.json")}, 2, "：不是有效的 JSON"},
        {{"rules", "--rules", path("shape.json")},
         2,
         "规则文件无效：custom_rules 应为对象（" + QDir::toNativeSeparators(path("shape.json")) +
             "）"},
        {{"help"}, 0, "用法:"},
        {{"sort", "-h"}, 0, "用法:"},
        {{"undo", "extra"}, 2, "多余的参数: extra"},
        {{"undo"}, 0, "没有可撤销的整理"},
        {{"tidy", path("in")}, 2, "未知的命令: tidy"},
    };
    write_file("broken.json", "{\"custom_rules\": ");
    write_file("shape.json", R"({"custom_rules": []})");
    for (const auto& [arguments, status, printed] : cases) {
        const Ran ran = ordvale(arguments);
        EXPECT_EQ(ran.status, status) << arguments.join(' ').toStdString();
        EXPECT_TRUE((ran.out + ran.err).contains(printed))
            << arguments.join(' ').toStdString() << ": " << (ran.out + ran.err).toStdString();
    }
    EXPECT_FALSE(exists("in/文档")) << "nothing sorted with rules that could not be read";
    EXPECT_EQ(ordvale({"undo"}).out, "没有可撤销的整理\n") << "and no counts of nothing";
    write_file("blocked/文档", "a file where the category folder would go");
    const Ran failed = ordvale({"sort", path("in"), "--target", path("blocked")});
    EXPECT_EQ(failed.status, 1) << failed.out.toStdString();
    EXPECT_TRUE(failed.out.contains("❌ 报告.docx: ")) << failed.out.toStdString();
    EXPECT_TRUE(failed.err.contains("❌ 报告.docx: ")) << "failures on standard error too";
    EXPECT_TRUE(failed.out.contains("失败的文件：报告.docx")) << failed.out.toStdString();
    // The exit statuses, the home folder and where the rules file is described.
    const Ran help = ordvale({"--help"});
    for (const char* told : {"退出状态", "130", "ORDVALE_HOME", "规则文件 user_rules.json"}) {
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(told))) << told;
    }
}

// The guide's command-line page shows the usage in --help's own words (the manual page is made
// from them too): a changed option or exit status is changed there as well.
TEST_F(CommandLineTest, GuideShowsTheUsageAsHelpPrintsIt) {
    QFile page(QCoreApplication::applicationDirPath() + "/" + ORDVALE_SOURCE_ROOT +
               "/docs/guide/command-line.md");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype start = text.indexOf("```\n用法:");
    ASSERT_GE(start, 0) << "the page shows the usage in a block of its own";
    const QString block = text.mid(start + 4, text.indexOf("\n```", start + 4) - start - 4);
    // ordvale-cli.exe on Windows names itself and has no window to open.
    const auto lines = [](QString usage) {
        QStringList simplified;
        for (const QString& line : usage.replace("ordvale-cli", "ordvale").split('\n')) {
            if (line != "不带命令启动时打开程序窗口。") {
                simplified.append(line.simplified());
            }
        }
        return simplified;
    };
    EXPECT_EQ(lines(ordvale({"--help"}).out.trimmed()), lines(block));
}

// A misspelt key in a given rules file never makes a rule for every file: the file is refused
// naming the key, and nothing is moved.
TEST_F(CommandLineTest, MisspeltRuleKeyRefusesTheRulesFile) {
    write_file("in/backup.tar", "tar");
    write_file("in/note.txt", "txt");
    write_file("mine.json", R"({"condition_rules": [
        {"name": "日志", "patterns": ["*.log"], "folder": "日志"}]})");
    const QHash<QString, QByteArray> before = snapshot("in");
    for (const QStringList& command :
         {QStringList{"sort", path("in"), "--move", "--rules", path("mine.json")},
          QStringList{"sort", path("in"), "--move", "--dry-run", "--rules", path("mine.json")},
          QStringList{"rules", "--rules", path("mine.json")}}) {
        const Ran refused = ordvale(command);
        EXPECT_EQ(refused.status, 2) << command.join(' ').toStdString();
        EXPECT_EQ(refused.err, "规则文件无效：condition_rules[0] 中未知的键「patterns」（" +
                                   QDir::toNativeSeparators(path("mine.json")) + "）\n");
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(snapshot("in"), before);
    EXPECT_TRUE(
        nlohmann::ordered_json::parse(ordvale({"history", "--json"}).out.toStdString()).empty());

    // In the window's own file the entry is listed invalid and takes no file.
    write_file("home/config/user_rules.json", read_file("mine.json"));
    EXPECT_TRUE(
        ordvale({"rules"}).out.contains("  日志: 条件无法读取 → 日志（⚠️ "
                                        "无效：未知的键「patterns」）\n"));
    ASSERT_EQ(ordvale({"sort", path("in"), "--move"}).status, 0);
    EXPECT_EQ(read_file("in/压缩包/backup.tar"), "tar");
    EXPECT_EQ(read_file("in/文档/note.txt"), "txt");
    EXPECT_FALSE(exists("in/日志"));
}

// One folder, one run, however it is spelt: the folders a deep move empties are removed and
// the history names the folder once.
TEST_F(CommandLineTest, EverySpellingOfTheFolderIsOneFolder) {
    const QString sep = QDir::separator();
    for (const QString& spelt :
         {"s" + sep, "s" + sep + sep, "s" + sep + "." + sep, path("s") + sep + "." + sep}) {
        write_file("s/x/a.txt", "a");
        const Ran ran = ordvale({"sort", spelt, "--deep", "--move", "--remove-empty-folders"});
        EXPECT_EQ(ran.status, 0) << spelt.toStdString();
        EXPECT_TRUE(ran.out.contains("删除了 1 个空文件夹")) << ran.out.toStdString();
        EXPECT_FALSE(exists("s/x")) << spelt.toStdString();
        const auto runs =
            nlohmann::ordered_json::parse(ordvale({"history", "--json"}).out.toStdString());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0]["target"], path("s").toStdString());
        ASSERT_EQ(ordvale({"undo"}).status, 0);
        EXPECT_EQ(read_file("s/x/a.txt"), "a");
        QDir(path("s")).removeRecursively();
    }
}

// The rules file a run is given is the program's own wherever it lies: left where it is, so
// that the next run still finds it.
TEST_F(CommandLineTest, TheGivenRulesFileInTheFolderIsLeftAlone) {
    write_file("in/规则.json", R"({"custom_rules": {"设计稿": [".qqq"]}})");
    write_file("in/logo.qqq", "q");
    for (int run = 0; run < 2; ++run) {
        const Ran ran = ordvale(
            {"sort", path("in"), "--deep", "--move", "--rules", path("in") + "/./规则.json"});
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        EXPECT_TRUE(ran.out.contains("⏭️ 规则.json: 程序自身的文件，已跳过"))
            << ran.out.toStdString();
        EXPECT_TRUE(exists("in/规则.json"));
    }
    EXPECT_TRUE(exists("in/设计稿/logo.qqq"));
}

// A watched folder sorted and undone from the command line, another process: the watch leaves
// what the undo put back alone until it changes.
TEST_F(CommandLineTest, AWatchLeavesWhatACommandLineUndoPutBack) {
    write_file("w/a.txt", "a");
    write_file("w/b.jpg", "b");
    TestEngine watching(history(), RunKind::watch);
    qint64 now = 0;
    FolderWatch watch(watching.session, {path("w"), {}, 10}, [&now] { return now; });
    watch.look();
    ASSERT_EQ(ordvale({"sort", path("w"), "--move"}).status, 0);
    ASSERT_EQ(ordvale({"undo"}).status, 0);
    ASSERT_TRUE(exists("w/a.txt") && exists("w/b.jpg"));
    for (int look = 0; look < 3; ++look) {
        now += 10000;
        EXPECT_FALSE(watch.look().batch) << "what the undo put back stays";
    }
    write_file("w/b.jpg", "b, edited");
    watch.look();
    now += 10000;
    const FolderWatch::Look edited = watch.look();
    ASSERT_TRUE(edited.batch);
    EXPECT_EQ(edited.batch->success_count, 1);
    EXPECT_EQ(read_file("w/图片/b.jpg"), "b, edited");
    EXPECT_EQ(read_file("w/a.txt"), "a");
}

// The system's folders are never sorted, not even planned, and a target Windows cannot reach is
// refused before anything is made: exit status 2 with the reason.
TEST_F(CommandLineTest, SystemFoldersAndUnreachableTargetsAreRefused) {
#ifdef _WIN32
    const QString system = "C:\\Windows\\System32";
#else
    const QString system = "/usr/bin";
#endif
    const struct {
        QStringList arguments;
        QString printed;
    } cases[] = {
        {{"sort", system, "--move", "--dry-run"}, "不能整理系统文件夹"},
        {{"sort", path("in"), "--target", system}, "不能整理系统文件夹"},
        {{"sort", path("in"), "--move", "--target", path("trail_tgt.")},
         "目标文件夹无效：Windows 不接受以点结尾的名称「trail_tgt.」"},
        {{"sort", path("in"), "--target", path("tgt ")},
         "目标文件夹无效：Windows 不接受以空格结尾的名称「tgt 」"},
    };
    const QHash<QString, QByteArray> before = snapshot("in");
    for (const auto& [arguments, printed] : cases) {
        const Ran ran = ordvale(arguments);
        EXPECT_EQ(ran.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(ran.err.contains(printed)) << ran.err.toStdString();
        EXPECT_FALSE(ran.out.contains("✅")) << ran.out.toStdString();
    }
    EXPECT_EQ(snapshot("in"), before);
    EXPECT_FALSE(QFileInfo::exists(path("trail_tgt.")));
    EXPECT_FALSE(QFileInfo::exists(path("tgt ")));
}

// A repeated copy run into the scanned folder (a nightly job) changes nothing: a file whose
// twin already stands at its destination under its own name is skipped, not copied again.
TEST_F(CommandLineTest, RepeatedRunsChangeNothing) {
    for (const char* mode : {"--copy", "--move"}) {
        write_file("night/a.txt", "a");
        write_file("night/b.jpg", "b");
        ASSERT_EQ(ordvale({"sort", path("night"), mode}).status, 0);
        if (QString::fromLatin1(mode) == "--move") {
            write_file("night/a.txt", "a");  // the same file arrives once more
        }
        const QHash<QString, QByteArray> before = snapshot("night");
        const Ran again = ordvale({"sort", path("night"), mode});
        EXPECT_EQ(again.status, 0) << mode;
        EXPECT_TRUE(again.out.contains("⏭️ a.txt: 目标位置已有相同文件，已跳过"))
            << mode << again.out.toStdString();
        EXPECT_EQ(snapshot("night"), before) << mode;
        QDir(path("night")).removeRecursively();
    }
}

// A target that cannot take a file is told once, before anything starts.
TEST_F(CommandLineTest, UnwritableTargetIsToldOnceBeforeTheRun) {
    write_file("plain", "a file where the target's folder would be");
    const Ran ran = ordvale({"sort", path("in"), "--target", path("plain/out")});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err.trimmed(),
              "无法写入目标文件夹 " + QDir::toNativeSeparators(path("plain/out")) + "：不是文件夹");
    EXPECT_EQ(ordvale({"history"}).out, "没有整理记录\n");
}

// Runs are named by number: the history's first column, "id" in every JSON record. An undo of an
// older run waits for the later runs that moved its files again unless told to take them back
// first; "the latest" is never a run before a busy newest one.
TEST_F(CommandLineTest, UndoByNumberTakesLaterRunsFirstAndNeverABusyOne) {
    const QHash<QString, QByteArray> before = snapshot("in");
    const Ran first = ordvale({"sort", path("in"), "--move", "--target", path("t"), "--json"});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    for (const QString& line : first.out.split('\n', Qt::SkipEmptyParts)) {
        const auto record = nlohmann::ordered_json::parse(line.toStdString());
        const auto& fields = record.contains("summary") ? record["summary"] : record;
        EXPECT_EQ(fields["id"], 1) << line.toStdString();
    }
    ASSERT_EQ(ordvale({"sort", path("t/文档"), "--move", "--target", path("u")}).status, 0);
    const QStringList listed = ordvale({"history"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].startsWith("#2 ")) << listed[0].toStdString();
    EXPECT_TRUE(listed[1].startsWith("#1 ")) << listed[1].toStdString();
    EXPECT_EQ(
        nlohmann::ordered_json::parse(ordvale({"history", "--json"}).out.toStdString())[0]["id"],
        2);

    const Ran refused = ordvale({"undo", "--id", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("#2 之后又移动了其中 1 个文件")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--with-later"));
    EXPECT_EQ(read_file("u/文档/报告.docx"), "doc") << "a refused undo changes nothing";

    const Ran undone = ordvale({"undo", "--id", "1", "--with-later", "--json"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    std::set<int> ids;
    for (const QString& line : undone.out.split('\n', Qt::SkipEmptyParts)) {
        const auto record = nlohmann::ordered_json::parse(line.toStdString());
        ids.insert((record.contains("summary") ? record["summary"] : record)["id"].get<int>());
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2}));
    EXPECT_EQ(snapshot("in"), before);
    EXPECT_EQ(ordvale({"undo", "--id", "1"}).err.trimmed(), "无法撤销：#1 已被撤销");

    // The newest run still going (this process's, at its first file): "undo" takes none.
    ASSERT_EQ(ordvale({"sort", path("in"), "--move"}).status, 0);  // #3
    const Ran heading = ordvale({"undo", "--dry-run"});
    EXPECT_TRUE(heading.out.startsWith("将撤销 #3（")) << heading.out.toStdString();
    write_file("x/a.txt");
    TestEngine engine(history());
    Ran while_busy;
    engine.run(engine.list(path("x")), {path("x")}, RunOptions{SortMode::move},
               [&](int current, int, const QString&) {
                   if (current == 1) {
                       while_busy = ordvale({"undo"});
                   }
               });
    EXPECT_EQ(while_busy.status, 1);
    EXPECT_EQ(while_busy.err.trimmed(), "最新的整理 #4 正在进行，未撤销任何整理");
    EXPECT_TRUE(exists("in/文档/报告.docx")) << "#3 was not taken instead";
    const Ran latest = ordvale({"undo"});
    EXPECT_TRUE(latest.out.startsWith("撤销 #4（")) << latest.out.toStdString();
}

// --file undoes the files the run placed there alone (a folder: those below it; a path of the
// run's target folder, or a full one); the run then reads as partly undone. A path the run
// placed nothing at is a usage error that names it.
TEST_F(CommandLineTest, UndoOfChosenFiles) {
    ASSERT_EQ(ordvale({"sort", path("in"), "--move", "--target", path("t")}).status, 0);  // #1
    EXPECT_EQ(ordvale({"undo", "--file", "图片"}).status, 2) << "--file needs --id";
    const Ran missing = ordvale({"undo", "--id", "1", "--file", "图片/无.jpg"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.trimmed(),
              QStringLiteral("无法撤销：#1 未放置 ") + QDir::toNativeSeparators("图片/无.jpg"));
    const Ran planned = ordvale({"undo", "--id", "1", "--file", "图片", "--dry-run", "--json"});
    ASSERT_EQ(planned.status, 0) << planned.err.toStdString();
    const auto summary = nlohmann::ordered_json::parse(planned.out.trimmed().toStdString());
    EXPECT_EQ(summary["summary"]["ready"], 1);
    EXPECT_TRUE(exists("t/图片/照片.jpg")) << "a dry run changes nothing";

    const Ran undone = ordvale({"undo", "--id", "1", "--file", path("t/图片/照片.jpg")});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(read_file("in/照片.jpg"), "jpg");
    EXPECT_EQ(read_file("t/文档/报告.docx"), "doc");
    const QString listed = ordvale({"history"}).out.trimmed();
    EXPECT_TRUE(listed.startsWith("#1 ") && listed.endsWith(" · 部分已撤销"))
        << listed.toStdString();
    EXPECT_EQ(ordvale({"undo", "--id", "1", "--file", "文档/报告.docx"}).status, 0);
    EXPECT_EQ(read_file("in/报告.docx"), "doc");
    EXPECT_EQ(ordvale({"history"}).out, "没有整理记录\n");
}

// A file the user put back by hand and a later run sorted to the same place again: an undo of
// the first run names the later one, and with --with-later takes both back.
TEST_F(CommandLineTest, UndoNamesTheLaterRunThatPlacedAFileAgain) {
    ASSERT_EQ(ordvale({"sort", path("in"), "--move"}).status, 0);  // #1
    ASSERT_TRUE(QFile::rename(path("in/图片/照片.jpg"), path("in/照片.jpg")));
    ASSERT_EQ(ordvale({"sort", path("in"), "--move"}).status, 0);  // #2

    const Ran refused = ordvale({"undo", "--id", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.split('\n', Qt::SkipEmptyParts),
              (QStringList{"#2 之后又移动了其中 1 个文件",
                           "未撤销 #1：须先撤销之后的整理（加上 --with-later 一并撤销）"}));
    EXPECT_TRUE(exists("in/图片/照片.jpg")) << "refused, nothing moved";

    const Ran planned = ordvale({"undo", "--id", "1", "--with-later", "--dry-run"});
    EXPECT_TRUE(planned.out.contains(
        "\n#2 之后又移动了其中 1 个文件，将先撤销 #2（1 个文件将移回原位置）\n"))
        << planned.out.toStdString();
    EXPECT_TRUE(planned.out.endsWith("\n2 个文件将移回原位置\n")) << planned.out.toStdString();

    const Ran undone = ordvale({"undo", "--id", "1", "--with-later"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(read_file("in/照片.jpg"), "jpg");
    EXPECT_EQ(read_file("in/报告.docx"), "doc");
    EXPECT_FALSE(exists("in/图片"));
}

// Runs started all at once wait their turn for a number: every one gets its own.
TEST_F(CommandLineTest, EightyRunsStartedAtOnceEachGetTheirNumber) {
    constexpr int RUNS = 80;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < RUNS; ++i) {
        write_file(QStringLiteral("many%1/a.txt").arg(i));
        programs.push_back(std::make_unique<QProcess>());
        start_ordvale(*programs.back(), root(), path("home"),
                      {"sort", path(QStringLiteral("many%1").arg(i)), "--move", "--json"});
    }
    std::set<int> ids;
    for (const std::unique_ptr<QProcess>& program : programs) {
        ASSERT_TRUE(program->waitForFinished(120000));
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
        const QList<QByteArray> lines = program->readAllStandardOutput().trimmed().split('\n');
        const auto summary =
            nlohmann::ordered_json::parse(lines.last().toStdString(), nullptr, false);
        if (summary.contains("summary") && summary["summary"]["id"].is_number_integer()) {
            ids.insert(summary["summary"]["id"].get<int>());
        }
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(RUNS));
    EXPECT_EQ(ids.empty() ? 0 : *ids.rbegin(), RUNS) << "numbers 1 to 80, each once";
}

TEST_F(CommandLineTest, UndoDryRunTellsFilesAndSize) {
    ASSERT_EQ(ordvale({"sort", path("in"), "--move"}).status, 0);
    const Ran planned = ordvale({"undo", "--dry-run"});
    EXPECT_EQ(planned.status, 0);
    EXPECT_TRUE(planned.out.startsWith("将撤销 #1（")) << planned.out.toStdString();
    EXPECT_TRUE(planned.out.endsWith("\n2 个文件将移回原位置\n")) << planned.out.toStdString();
    EXPECT_TRUE(exists("in/文档/报告.docx")) << "a dry run changes nothing";
}

#ifndef _WIN32
// Output that cannot be written does not hide the run: it is done and journaled, and the caller
// is told.
TEST_F(CommandLineTest, OutputThatCannotBeWrittenIsToldAfterTheRun) {
    QProcess program;
    program.setStandardOutputFile("/dev/full");
    start_ordvale(program, root(), path("home"), {"sort", path("in"), "--move"});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).startsWith("无法写入输出："));
    EXPECT_EQ(read_file("in/文档/报告.docx"), "doc");
    EXPECT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_EQ(read_file("in/报告.docx"), "doc");
}

// A journal that can go on no longer mid-run (here: the process may not grow a file past 1.5 MiB)
// stops the run before its next group, says why on standard error and exits 1; what was placed
// is undone.
TEST_F(CommandLineTest, RunCutShortByItsJournalSaysWhyAndExitsOne) {
    const QString long_stem(220, QLatin1Char('n'));  // 2,500 entries need more than 1.5 MiB
    for (int i = 0; i < 2500; ++i) {
        write_file(QStringLiteral("many/%1%2.txt").arg(long_stem).arg(i), "x");
    }
    QProcess program;
    program.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {3 << 19, 3 << 19};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    start_ordvale(program, root(), path("home"), {"sort", path("many"), "--move"});
    ASSERT_TRUE(program.waitForFinished(120000));
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("无法继续记录本次整理，已停止：")) << err.toStdString();
    const int left = static_cast<int>(QDir(path("many")).entryList(QDir::Files).size());
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 2500);
    EXPECT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_EQ(QDir(path("many")).entryList(QDir::Files).size(), 2500);
}

// A dry run looks at each file as the run will: what the run leaves alone for its kind (a pipe, a
// link to a device) it skips as the run does, and what the run cannot read it fails as the run
// does; neither is listed as to be sorted.
TEST_F(CommandLineTest, DryRunFailsWhatTheRunWillFail) {
    mkdir("odd");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("odd/pipe.txt")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/null", path("odd/device.txt")));
    write_file("odd/secret.txt", "s");
    write_file("odd/plain.txt", "p");
    const bool can_refuse = ::geteuid() != 0;  // root reads every file
    if (can_refuse) {
        ::chmod(QFile::encodeName(path("odd/secret.txt")).constData(), 0);
    }
    const auto lines_of = [](const QString& out, const char* mark) {
        QStringList lines = out.split('\n').filter(QRegularExpression(QString("^") + mark));
        lines.sort();
        return lines;
    };
    const Ran planned = ordvale({"sort", path("odd"), "--dry-run"});
    const Ran ran = ordvale({"sort", path("odd")});
    EXPECT_EQ(lines_of(planned.out, "⏭️"),
              QStringList({"⏭️ device.txt: 不是普通文件，已跳过",
                           "⏭️ pipe.txt: 不是普通文件，已跳过"}))
        << "skipped for their kind, never failed";
    EXPECT_EQ(lines_of(planned.out, "⏭️"), lines_of(ran.out, "⏭️"));
    EXPECT_EQ(lines_of(planned.out, "❌").size(), can_refuse ? 1 : 0) << planned.out.toStdString();
    EXPECT_EQ(lines_of(planned.out, "❌"), lines_of(ran.out, "❌"));
    EXPECT_EQ(planned.status, ran.status);
}
#endif

#ifndef _WIN32
// A folder a deep scan cannot enter is named with why on standard error, and the exit status
// tells that not every file was sorted; the files it could read are sorted as usual. Root enters
// every folder, so as root the program runs as nobody.
TEST_F(CommandLineTest, FoldersTheScanCannotEnterAreNamed) {
    write_file("d/a.txt", "a");
    write_file("d/锁住的/b.txt", "b");
    write_file("d/开着/锁着/c.txt", "c");
    const auto everyone = QFileDevice::Permissions(0x7777);
    for (const QString& folder : {root(), path("d"), path("d/开着")}) {
        QFile::setPermissions(folder, everyone);
    }
    for (const char* closed : {"d/锁住的", "d/开着/锁着"}) {
        QFile::setPermissions(path(closed), QFileDevice::Permissions());
    }
    const auto as_nobody = [this](const QStringList& arguments) {
        QProcess program;
        if (::geteuid() == 0) {
            program.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                    ::_exit(99);
                }
            });
        }
        start_ordvale(program, root(), path("home"), arguments);
        EXPECT_TRUE(program.waitForFinished(120000));
        return Ran{program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
                   QString::fromUtf8(program.readAllStandardError())};
    };
    const auto lines = [](const QString& text) {
        QStringList sorted = text.split('\n', Qt::SkipEmptyParts);
        sorted.sort();
        return sorted;
    };
    const QStringList told = {"无法读取文件夹 开着/锁着：没有权限",
                              "无法读取文件夹 锁住的：没有权限"};
    const Ran planned = as_nobody({"sort", path("d"), "--deep", "--dry-run"});
    const Ran ran = as_nobody({"sort", path("d"), "--deep", "--move"});
    for (const char* closed : {"d/锁住的", "d/开着/锁着"}) {
        QFile::setPermissions(path(closed), everyone);
    }
    ASSERT_NE(ran.status, 99) << "no unprivileged user to run as here";
    EXPECT_EQ(planned.status, 1);
    EXPECT_EQ(lines(planned.err), told);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(lines(ran.err), told);
    EXPECT_TRUE(ran.out.contains("✅ a.txt → 文档/a.txt")) << ran.out.toStdString();
    EXPECT_EQ(read_file("d/锁住的/b.txt"), "b");
    EXPECT_EQ(read_file("d/开着/锁着/c.txt"), "c");
}
#endif

#ifndef _WIN32
// Names with control characters reach the terminal escaped, each file on one line of its own:
// no escape sequence, no line that looks like another file's.
TEST_F(CommandLineTest, ControlCharactersInNamesAreShownEscaped) {
    write_file("odd/a\x1b[2Jb.txt", "a");
    write_file("odd/工资.xlsx\n✅ 工资.xlsx → 回收站.txt", "b");
    write_file("odd/tab\there\r.txt", "c");
    const Ran planned = ordvale({"sort", path("odd"), "--dry-run"});
    const Ran ran = ordvale({"sort", path("odd"), "--move"});
    for (const Ran& told : {planned, ran}) {
        EXPECT_FALSE(told.out.contains(QChar(0x1b)) || told.out.contains('\r') ||
                     told.out.contains('\t'))
            << told.out.toStdString();
        const QStringList lines = told.out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 4) << told.out.toStdString();
        EXPECT_EQ(lines.filter("工资").size(), 1) << told.out.toStdString();
    }
    EXPECT_TRUE(ran.out.contains("✅ a\\x1b[2Jb.txt → 文档/a\\x1b[2Jb.txt\n"))
        << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains("✅ 工资.xlsx\\n✅ 工资.xlsx → 回收站.txt → 文档/"))
        << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains("✅ tab\\there\\r.txt → ")) << ran.out.toStdString();
    EXPECT_EQ(read_file("odd/文档/工资.xlsx\n✅ 工资.xlsx → 回收站.txt"), "b")
        << "the name itself kept";
    const auto json =
        nlohmann::ordered_json::parse(ordvale({"sort", path("odd/文档"), "--dry-run", "--json"})
                                          .out.split('\n')
                                          .first()
                                          .toStdString());
    EXPECT_TRUE(QString::fromStdString(json["source"]).contains(QChar(0x1b)) ||
                QString::fromStdString(json["source"]).contains('\n') ||
                QString::fromStdString(json["source"]).contains('\t'))
        << "JSON keeps the name as it is";
}
#endif

// With ORDVALE_HOME inside the scanned folder, a deep move leaves the rules and the history
// where they are, and says so for nothing it did not touch.
TEST_F(CommandLineTest, TheProgramsOwnFilesStayOutOfADeepRun) {
    write_file("in/home/config/user_rules.json", R"({"custom_rules": {"设计稿": [".qqq"]}})");
    write_file("in/logo.qqq", "q");
    for (int run = 0; run < 2; ++run) {
        const Ran ran =
            run_ordvale(root(), path("in/home"), {"sort", path("in"), "--deep", "--move"});
        EXPECT_EQ(ran.status, 0) << ran.out.toStdString() << ran.err.toStdString();
    }
    EXPECT_TRUE(exists("in/home/config/user_rules.json"));
    EXPECT_TRUE(exists("in/设计稿/logo.qqq")) << "the rules in home were read";
    EXPECT_EQ(QDir(path("in/home/data/history")).entryList({"run-*"}, QDir::Files).size(), 1)
        << "the first run's journal stayed; the second run placed nothing";
    EXPECT_FALSE(exists("in/代码文件/user_rules.json"));
    EXPECT_EQ(run_ordvale(root(), path("in/home"), {"undo"}).status, 0);
    EXPECT_TRUE(exists("in/logo.qqq"));
}

TEST_F(CommandLineTest, RulesComeFromTheGivenFile) {
    write_file("mine.json", R"({"custom_rules": {"设计稿": [".qqq"]}})");
    write_file("in/logo.qqq", "q");
    const Ran rules = ordvale({"rules", "--rules", path("mine.json")});
    EXPECT_TRUE(rules.out.contains("\n设计稿: .qqq → 设计稿\n")) << rules.out.toStdString();
    const auto all = nlohmann::ordered_json::parse(
        ordvale({"rules", "--rules", path("mine.json"), "--json"}).out.toStdString());
    EXPECT_EQ(all["设计稿"]["folder"], "设计稿");
    EXPECT_EQ(ordvale({"sort", path("in"), "--rules", path("mine.json")}).status, 0);
    EXPECT_EQ(read_file("in/设计稿/logo.qqq"), "q");
}

// Condition rules, date folders, types by content and kept subfolders: the dry run says where
// each file goes, the run puts it there, and undo gives the tree back.
// Each choice for duplicates on three copies of one download and a picture sorted once before;
// each run is undone back to the tree it found.
TEST_F(CommandLineTest, DuplicatesKeptSkippedOrPutAside) {
    write_file("in/报告 (1).pdf", "same report");
    write_file("in/报告 (2).pdf", "same report");
    write_file("in/图片/照片 旧.jpg", "jpg");  // the same bytes as in/照片.jpg
    QFile oldest(path("in/报告 (1).pdf"));
    ASSERT_TRUE(oldest.open(QIODevice::ReadWrite));
    ASSERT_TRUE(oldest.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                   QFileDevice::FileModificationTime));
    oldest.close();
    const QHash<QString, QByteArray> before = snapshot("in");
    const TestHome home(path("家"));  // the trash the program finds, never the user's
    struct Case {
        const char* choice;
        QStringList lines;
        QStringList placed;
    };
    const QString same_picture = QDir::toNativeSeparators("图片/照片 旧.jpg");
    std::vector<Case> cases = {
        {"keep",
         {"✅ 报告 (2).pdf → " + QDir::toNativeSeparators("文档/报告 (2).pdf"),
          "✅ 照片.jpg → " + QDir::toNativeSeparators("图片/照片.jpg")},
         {"文档/报告 (1).pdf", "文档/报告 (2).pdf", "图片/照片.jpg"}},
        {"skip",
         {"⏭️ 报告 (2).pdf: 与 报告 (1).pdf 内容相同",
          "⏭️ 照片.jpg: 与 " + same_picture + " 内容相同"},
         {"文档/报告 (1).pdf"}},
        {"folder",
         {"✅ 报告 (2).pdf → " + QDir::toNativeSeparators("重复文件/报告 (2).pdf"),
          "✅ 照片.jpg → " + QDir::toNativeSeparators("重复文件/照片.jpg")},
         {"文档/报告 (1).pdf", "重复文件/报告 (2).pdf", "重复文件/照片.jpg"}},
    };
    if (!running_under_wine()) {  // Wine 8's Recycle Bin takes nothing through the shell
        const QString from = "已从 " + QDir::toNativeSeparators(path("in"));
        cases.push_back(
            {"trash",
             {"✅ 报告 (2).pdf: " + from + " 移到回收站", "✅ 照片.jpg: " + from + " 移到回收站"},
             {"文档/报告 (1).pdf"}});
        const Ran planned = ordvale({"sort", path("in"), "--duplicates", "trash", "--dry-run"});
        EXPECT_TRUE(planned.out.split('\n').contains(
            "→ 报告 (2).pdf: 将移到回收站  · 依据：重复文件（与 报告 (1).pdf 内容相同）"))
            << planned.out.toStdString();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const Ran done = ordvale({"sort", path("in"), "--move", "--duplicates", c.choice});
        ASSERT_EQ(done.status, 0) << done.err.toStdString();
        const QStringList lines = done.out.split('\n', Qt::SkipEmptyParts);
        for (const QString& line : c.lines) {
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n"
                                              << done.out.toStdString();
        }
        for (const QString& file : c.placed) {
            EXPECT_TRUE(exists("in/" + file)) << file.toStdString();
        }
        ASSERT_EQ(ordvale({"undo"}).status, 0);
        EXPECT_EQ(snapshot("in"), before);
        EXPECT_FALSE(exists("in/重复文件"));
        EXPECT_TRUE(QDir(home.trash() + "/info").isEmpty()) << "no note is left in the trash";
    }
    const Ran json = ordvale({"sort", path("in"), "--duplicates", "skip", "--dry-run", "--json"});
    bool told = false;
    for (const QString& line : json.out.split('\n', Qt::SkipEmptyParts)) {
        const auto object = nlohmann::ordered_json::parse(line.toStdString());
        if (object.value("source", "") == "报告 (2).pdf") {
            told = object["status"] == "skipped" && object["reason"] == "与 报告 (1).pdf 内容相同";
        }
    }
    EXPECT_TRUE(told) << json.out.toStdString();
    const Ran wrong = ordvale({"sort", path("in"), "--duplicates", "all"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.err.startsWith("--duplicates 只能是 keep、skip、folder 或 trash"))
        << wrong.err.toStdString();

    // Which one stays: the copy in the folder named, though it is the newer one.
    write_file("two/下载/合同.pdf", "contract");
    write_file("two/原件/合同.pdf", "contract");
    QFile older(path("two/下载/合同.pdf"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                  QFileDevice::FileModificationTime));
    older.close();
    const QStringList dry = {"sort", path("two"), "--deep", "--duplicates", "skip", "--dry-run"};
    const Ran oldest_stays = ordvale(dry);
    EXPECT_TRUE(oldest_stays.out.contains(QDir::toNativeSeparators(
        QString::fromUtf8("⏭️ 原件/合同.pdf: 与 下载/合同.pdf 内容相同"))))
        << oldest_stays.out.toStdString();
    const Ran chosen = ordvale(dry + QStringList{"--keep", "in:" + path("two/原件")});
    EXPECT_TRUE(chosen.out.contains(QDir::toNativeSeparators(
        QString::fromUtf8("⏭️ 下载/合同.pdf: 与 原件/合同.pdf 内容相同"))))
        << chosen.out.toStdString();
    EXPECT_EQ(ordvale(dry + QStringList{"--keep", "sorted", "--keep", "oldest"}).status, 2);
    EXPECT_EQ(ordvale(dry + QStringList{"--keep", "newest"}).status, 2);
    // A folder that is not there (misspelt) is refused, named.
    const Ran misspelt = ordvale(dry + QStringList{"--keep", "in:" + path("two/原建")});
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_EQ(misspelt.err.trimmed(), "--keep in: 不是文件夹: " + path("two/原建"));
    EXPECT_TRUE(misspelt.out.isEmpty());
#ifndef _WIN32
    // A link names the folder it leads to, and the folder sorted may be named through a link.
    ASSERT_TRUE(QFile::link(path("two/原件"), path("originals")));
    ASSERT_TRUE(QFile::link(path("two"), path("two_link")));
    for (const QStringList& named :
         {dry + QStringList{"--keep", "in:" + path("originals")},
          QStringList{"sort", path("two_link"), "--deep", "--duplicates", "skip", "--dry-run",
                      "--keep", "in:" + path("two/原件")}}) {
        const Ran linked = ordvale(named);
        EXPECT_TRUE(
            linked.out.contains("⏭️ 下载/合同.pdf: 与 原件/合同.pdf 内容相同"))
            << linked.out.toStdString();
    }
#endif
}

TEST_F(CommandLineTest, RulesBeyondTheExtensionPlanRunAndUndo) {
    write_file("mine.json", R"({
      "condition_rules": [
        {"name": "发票", "name_contains": ["invoice"], "folder": "发票/{扩展名}"},
        {"name": "大文件", "min_size": 1000, "folder": "大文件"}],
      "date_folders": {"图片": "year"}})");
    write_file("in/ＩＮＶＯＩＣＥ 3.pdf", "pdf");
    write_file("in/big.bin", QByteArray(1000, 'b'));
    write_file("in/IMG_9.jpg", jpeg_with_date("2019:07:14 10:20:30"));
    write_file("in/scan_1", jpeg_with_date("2018:01:02 10:20:30"));
    write_file("in/album/夏天/海.jpg", jpeg_with_date("2020:08:01 10:20:30"));
    const QHash<QString, QByteArray> before = snapshot("in");
    const QStringList arguments = {"sort",      path("in"), "--deep",          "--keep-folders",
                                   "--move",    "--rules",  path("mine.json"), "--albums",
                                   "date-first"};
    // Without --albums the album stays whole; a wrong word is a usage error.
    const Ran whole = ordvale(arguments.mid(0, arguments.size() - 2) + QStringList{"--dry-run"});
    EXPECT_TRUE(whole.out.contains(
        QDir::toNativeSeparators(QString::fromUtf8("album/夏天/海.jpg → 图片/album/夏天/海.jpg"))))
        << whole.out.toStdString();
    EXPECT_EQ(ordvale(arguments + QStringList{"--albums", "first"}).status, 2);
    const Ran planned = ordvale(arguments + QStringList{"--dry-run"});
    ASSERT_EQ(planned.status, 0) << planned.err.toStdString();
    const Ran planned_json = ordvale(arguments + QStringList{"--dry-run", "--json"});
    const Ran done = ordvale(arguments);
    ASSERT_EQ(done.status, 0) << done.err.toStdString();
    for (const char* line :
         {"ＩＮＶＯＩＣＥ 3.pdf → 发票/pdf/ＩＮＶＯＩＣＥ 3.pdf", "big.bin → 大文件/big.bin",
          "IMG_9.jpg → 图片/2019/IMG_9.jpg", "scan_1 → 图片/2018/scan_1", "照片.jpg → 图片/",
          "album/夏天/海.jpg → 图片/2020/album/夏天/海.jpg"}) {
        EXPECT_TRUE(planned.out.contains(QDir::toNativeSeparators(QString::fromUtf8(line))))
            << line << "\n"
            << planned.out.toStdString();
    }
    QStringList as_planned = planned.out.split('\n', Qt::SkipEmptyParts);
    QStringList as_done = done.out.split('\n', Qt::SkipEmptyParts);
    as_planned.removeLast();
    as_done.removeLast();
    as_planned.replaceInStrings(QRegularExpression("^→ "), "✅ ");
    as_planned.replaceInStrings(QRegularExpression("  · 依据：.*$"), "");
    EXPECT_EQ(as_planned, as_done);
    // Why each goes there: the rule, and the date its folders take with where it came from.
    EXPECT_TRUE(planned.out.contains(QDir::toNativeSeparators(QString::fromUtf8(
        "IMG_9.jpg → 图片/2019/IMG_9.jpg  · 依据：图片 · 日期：2019-07-14（拍摄时间）"))))
        << planned.out.toStdString();
    EXPECT_TRUE(planned.out.contains(QString::fromUtf8("  · 依据：条件规则：发票\n")))
        << planned.out.toStdString();
    bool dated = false;
    for (const QString& line : planned_json.out.split('\n', Qt::SkipEmptyParts)) {
        const auto object = nlohmann::ordered_json::parse(line.toStdString());
        if (object.value("source", "") == "IMG_9.jpg") {
            dated = object["rule"] == "图片" && object["date"] == "2019-07-14" &&
                    object["date_source"] == "taken";
        }
    }
    EXPECT_TRUE(dated) << planned_json.out.toStdString();
    EXPECT_EQ(read_file("in/图片/2020/album/夏天/海.jpg"), jpeg_with_date("2020:08:01 10:20:30"));

    const Ran rules = ordvale({"rules", "--rules", path("mine.json")});
    EXPECT_TRUE(rules.out.contains("发票: 名称包含 invoice → 发票/{扩展名}\n"))
        << rules.out.toStdString();
    EXPECT_TRUE(rules.out.contains("（按年分文件夹）")) << rules.out.toStdString();
    const auto all = nlohmann::ordered_json::parse(
        ordvale({"rules", "--rules", path("mine.json"), "--json"}).out.toStdString());
    EXPECT_EQ(all["condition_rules"][1]["min_size"], 1000);
    EXPECT_EQ(all["图片"]["date_folders"], "year");

    ASSERT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_EQ(snapshot("in"), before);
    EXPECT_FALSE(exists("in/图片") || exists("in/发票") || exists("in/大文件"));

    write_file("bad.json", R"({"condition_rules": [{"name": "x", "folder": "{年份}"}]})");
    const Ran refused = ordvale({"sort", path("in"), "--rules", path("bad.json")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("文件夹模板无效：未知的部分「{年份}」"))
        << refused.err.toStdString();
    EXPECT_EQ(snapshot("in"), before);
}

// The window and the command line share one history: each undoes the other's run.
class WindowAndCommandLineTest : public GuiTest {
  protected:
    void SetUp() override {
        History::set_default_folder(path("home/data/history"));
        write_file("in/报告.docx", "doc");
        write_file("in/照片.jpg", "jpg");
    }

    ClassifyPage& page() { return *window().page<ClassifyPage>(); }

    Ran ordvale(const QStringList& arguments) {
        return run_ordvale(root(), path("home"), arguments);
    }
};

TEST_F(WindowAndCommandLineTest, EachUndoesTheOthersRun) {
    const QHash<QString, QByteArray> before = snapshot("in");
    ASSERT_EQ(ordvale({"sort", path("in"), "--move"}).status, 0);
    EXPECT_EQ(read_file("in/文档/报告.docx"), "doc");

    window().show();
    wait_for_work();  // the window reads the history on a worker
    ASSERT_TRUE(page().undo_btn->isEnabled());
    click(page().undo_btn);
    click(child<QPushButton>("confirm_btn", find_dialog("确认撤销")));
    EXPECT_EQ(snapshot("in"), before);

    page().source_entry->setText(path("in"));
    click(child<QRadioButton>("copy_radio"));
    click(page().scan_btn);
    click(page().classify_btn);
    EXPECT_EQ(read_file("in/图片/照片.jpg"), "jpg");
    const Ran undone = ordvale({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.out.split('\n', Qt::SkipEmptyParts).last(),
              "成功 2，失败 0，跳过 0，处理文件总大小: 6.00 B");
    EXPECT_EQ(snapshot("in"), before);
}

#ifndef _WIN32
// Sends SIGINT once the run has begun (its journal exists) and returns the exit status.
int interrupt_when_begun(QProcess& program, const QString& history) {
    for (QDeadlineTimer begun(60000);
         QDir(history).entryList({"run-*"}, QDir::Files).isEmpty() && !begun.hasExpired();) {
        program.waitForFinished(5);
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    return program.exitCode();
}

TEST_F(CommandLineTest, CtrlCStopsTheRunAfterTheFileAtHandAndTheRunCanBeUndone) {
    constexpr int COUNT = 20000;
    for (int i = 0; i < COUNT; ++i) {
        write_file(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i));
    }
    const QHash<QString, QByteArray> before = snapshot("many");
    QProcess program;
    start_ordvale(program, root(), path("home"), {"sort", path("many"), "--target", path("out")});
    EXPECT_EQ(interrupt_when_begun(program, history()), 130)
        << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput())
                    .split('\n', Qt::SkipEmptyParts)
                    .last()
                    .startsWith("已停止：成功 "));
    const QStringList copied = QDir(path("out/文档")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LT(copied.size(), COUNT) << "stopped before the end";
    for (const QString& name : copied) {
        ASSERT_EQ(read_file("out/文档/" + name), before.value("many/" + name))
            << "complete copies only";
    }
    EXPECT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_TRUE(QDir(path("out/文档")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(snapshot("many"), before);
}

// A signal in the middle of a large copy abandons it: no file of any name is left in the target.
TEST_F(CommandLineTest, CtrlCInsideALargeCopyLeavesNoPartialFile) {
    QFile big(write_file("big/disk.iso", ""));
    ASSERT_TRUE(big.resize(qint64{2} << 30));  // sparse: quick to make, a while to copy
    QProcess program;
    start_ordvale(program, root(), path("home"), {"sort", path("big"), "--target", path("out")});
    EXPECT_EQ(interrupt_when_begun(program, history()), 130);
    const QStringList left = QDir(path("out/其他文件")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    EXPECT_EQ(QFileInfo(path("big/disk.iso")).size(), qint64{2} << 30);
}

// A name that is no UTF-8 is shown with replacement characters and the file is sorted under its
// own bytes.
TEST_F(CommandLineTest, ByteNamesAreShownReplacedAndKeptExactly) {
    mkdir("bytes");
    const QByteArray name = "caf\xe9.txt";
    const std::string native = (QFile::encodeName(path("bytes")) + '/' + name).toStdString();
    std::FILE* made = std::fopen(native.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fputs("text", made);
    std::fclose(made);
    const Ran sorted = ordvale({"sort", path("bytes"), "--move"});
    EXPECT_EQ(sorted.status, 0) << sorted.err.toStdString();
    EXPECT_TRUE(sorted.out.contains(QString("✅ caf\uFFFD.txt → 文档/caf\uFFFD.txt")))
        << sorted.out.toStdString();
    const std::string placed = (QFile::encodeName(path("bytes/文档")) + '/' + name).toStdString();
    EXPECT_EQ(::access(placed.c_str(), F_OK), 0) << "the file keeps its own bytes";
}
// A target folder whose name is no UTF-8 is taken by its own bytes: no twin with replacement
// characters is made, and the run's undo finds its files there.
TEST_F(CommandLineTest, TargetNamedByBytesIsTakenExactly) {
    const QByteArray target = QFile::encodeName(root()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(target.constData(), 0777), 0);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORDVALE_HOME", path("home"));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(root());
    // Arguments of QProcess are text: the shell passes the bytes as they are.
    shell.start("/bin/sh", {"-c", "exec \"$0\" sort in --move --target \"$(printf 'caf\\351')\"",
                            QCoreApplication::applicationDirPath() + "/" + ORDVALE_CLI_EXECUTABLE});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(::access((target + "/文档/报告.docx").constData(), F_OK), 0);
    EXPECT_FALSE(exists(QString("caf\uFFFD"))) << "no twin with a replacement character";
    EXPECT_EQ(ordvale({"undo"}).status, 0);
    EXPECT_EQ(read_file("in/报告.docx"), "doc");
}
#endif

}  // namespace

namespace {

// Every problem of a rules file, one a line with its place; 0 for a file without any.
TEST_F(CommandLineTest, RulesCheckListsEveryProblemWithItsPlace) {
    write_file("bad.json", R"json({
      "custom_rules": {"设计稿": ".qqq"},
      "colour": 1,
      "condition_rules": [
        {"name": "a", "content_contains": ["x"], "folder": "a"},
        {"name": "b", "patterns": ["*.log"], "min_size": "1", "folder": "b"},
        {"name": "c", "any": [{"kind": "pictures"}], "folder": "c"}
      ]})json");
    const Ran shape = ordvale({"rules", "--check", path("bad.json")});
    EXPECT_EQ(shape.status, 2);
    EXPECT_EQ(shape.out,
              "custom_rules.设计稿：应为文本的列表\n"
              "colour：未知的键\n"
              "condition_rules[1].patterns：未知的键\n"
              "condition_rules[1].min_size：应为不小于 0 的整数\n"
              "condition_rules[2].any[0].kind：应为 image、video、audio、document 或 archive\n")
        << shape.out.toStdString();
    write_file("meaning.json", R"json({"condition_rules": [
        {"name": "a", "content_contains": ["x"], "folder": "a"},
        {"name": "b", "folder": "{年份}"},
        {"name": "c", "content_matches": "(?<卖方", "older_than_days": 0, "folder": "c"},
        {"name": "d", "none": [], "folder": "d"}],
      "rename_templates": {"图片": "{原名}?"}})json");
    const Ran meaning = ordvale({"rules", "--check", path("meaning.json")});
    EXPECT_EQ(meaning.status, 2);
    const QStringList lines = meaning.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << meaning.out.toStdString();
    EXPECT_EQ(lines[0], "condition_rules[1].folder：文件夹模板无效：未知的部分「{年份}」");
    EXPECT_EQ(lines[1], "condition_rules[1]：没有任何条件");
    EXPECT_EQ(lines[2], "condition_rules[2].older_than_days：天数应在 1 到 36500 之间");
    EXPECT_TRUE(lines[3].startsWith("condition_rules[2].content_matches：正则表达式无效："))
        << lines[3].toStdString();
    EXPECT_EQ(lines[4], "condition_rules[3].none：条件分组为空");
    EXPECT_EQ(lines[5], "rename_templates.图片：重命名模板无效：不能含有「?」");

    write_file("good.json", R"json({"condition_rules": [
        {"name": "发票", "content_matches": "发票号码[:：]\\s*(?<号码>\\d+)", "folder": "发票"}]})json");
    const Ran good = ordvale({"rules", "--check", path("good.json")});
    EXPECT_EQ(good.status, 0) << good.out.toStdString();
    EXPECT_EQ(ordvale({"rules", "--check", path("missing.json")}).status, 2);
}

// What rules --json prints, given back as --rules, is the same rules: listed the same, and the
// same plan for the same folder.
TEST_F(CommandLineTest, RulesJsonGivenBackAsRulesHasTheSameEffect) {
    write_file("mine.json", R"json({
      "custom_rules": {"设计稿": [".qqq"]},
      "user_modified_rules": {"图片": {"extensions": [".jpg", ".png"], "folder": "相片"}},
      "deleted_categories": ["音乐"],
      "condition_rules": [
        {"name": "合同", "match": "any", "name_contains": ["合同"],
         "any": [{"content_contains": ["甲方"]}], "folder": "合同"}],
      "date_folders": {"相片": "year"},
      "rename_templates": {"设计稿": "{原名}_v"},
      "camera_folders": ["我的相机"]})json");
    write_file("in/logo.qqq", "q");
    write_file("in/协议.txt", "甲方：某某");
    const Ran listed = ordvale({"rules", "--rules", path("mine.json"), "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    write_file("listed.json", listed.out.toUtf8());
    EXPECT_EQ(ordvale({"rules", "--check", path("listed.json")}).status, 0);
    EXPECT_TRUE(listed.out.contains("我的相机")) << listed.out.toStdString();
    const Ran again = ordvale({"rules", "--rules", path("listed.json"), "--json"});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, listed.out);
    EXPECT_EQ(ordvale({"rules", "--rules", path("listed.json")}).out,
              ordvale({"rules", "--rules", path("mine.json")}).out);
    const auto plan = [&](const QString& rules) {
        return ordvale({"sort", path("in"), "--deep", "--dry-run", "--json", "--rules", rules}).out;
    };
    const QString planned = plan(path("mine.json"));
    EXPECT_TRUE(planned.contains("合同")) << planned.toStdString();
    EXPECT_EQ(plan(path("listed.json")), planned);
}

}  // namespace

TEST_F(CommandLineTest, SimilarPhotosArePlannedAndSetAside) {
    write_file("in/原图.jpg", camera_jpeg(scene(1)));
    write_file(
        "in/缩小.jpg",
        jpeg_of(scene(1).scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 70));
    write_file("in/别的.jpg", camera_jpeg(scene(2)));
    for (const QStringList& wrong : {QStringList{"--similar", "off"}, QStringList{"--similar", "x"},
                                     QStringList{"--similar", "skip", "--similarity", "very"}}) {
        EXPECT_EQ(ordvale(QStringList{"sort", path("in"), "--dry-run"} + wrong).status, 2);
    }
    const Ran planned = ordvale({"sort", path("in"), "--similar", "folder", "--similarity",
                                 "strict", "--target", path("out"), "--dry-run"});
    ASSERT_EQ(planned.status, 0) << planned.err.toStdString();
    EXPECT_TRUE(planned.out.contains(QDir::toNativeSeparators(
        QString::fromUtf8("缩小.jpg → 相似照片/缩小.jpg  · 依据：与 原图.jpg 相似（差异 "))))
        << planned.out.toStdString();
    const Ran skipped = ordvale({"sort", path("in"), "--similar", "skip", "--target", path("out")});
    ASSERT_EQ(skipped.status, 0) << skipped.err.toStdString();
    EXPECT_TRUE(skipped.out.contains(
        QString::fromUtf8("⏭️ 缩小.jpg: 与 原图.jpg 相似（差异 ")))
        << skipped.out.toStdString();
    EXPECT_TRUE(exists("out/图片/原图.jpg"));
    EXPECT_TRUE(exists("out/图片/别的.jpg"));
    EXPECT_FALSE(exists("out/图片/缩小.jpg"));
}
