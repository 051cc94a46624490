#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>

#ifndef _WIN32
#include <csignal>

#include <sys/types.h>
#endif

#include "core/watch/watch_file.h"
#include "gui/app/status_bar.h"
#include "gui/sort/classify_page.h"
#include "support/gui_test.h"

namespace {

using AppTest = GuiTest;

// Built as the program's main builds it; a real folder is scanned and sorted through the widgets.
TEST_F(AppTest, ScanAndSortThroughTheMainWindow) {
    write_file("inbox/假期 照片.JPG", "jpeg");
    write_file("inbox/notes.md", "# notes");
    write_file("inbox/deep/song.flac", "flac");
    MainWindow& w = window();
    auto* source = child<QLineEdit>("source_entry");
    source->setText(path("inbox"));
    click(child<QRadioButton>("move_radio"));
    click(child<QCheckBox>("deep_scan_var"));
    click(child<QPushButton>("scan_btn"));
    click(child<QPushButton>("classify_btn"));
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(child<QLabel>("success_count", result)->text(), "3");
    EXPECT_EQ(read_file("inbox/图片/假期 照片.JPG"), "jpeg");
    EXPECT_EQ(read_file("inbox/文档/notes.md"), "# notes");
    EXPECT_EQ(read_file("inbox/音乐/song.flac"), "flac");
    EXPECT_FALSE(exists("inbox/notes.md"));
    EXPECT_FALSE(exists("inbox/deep/song.flac"));
    EXPECT_EQ(w.status_bar->status_label->text(), "\u2139\uFE0F 当前页面: 分类整理");
}

// The real executable, headless, with its own config and history folders.
class ExecutableTest : public GuiTest {
  protected:
    void start(QProcess& program, const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_DATA_HOME", history_folder());  // never the user's own history
        environment.insert("XDG_CONFIG_HOME", path("config"));  // nor the user's own rules
        environment.insert("APPDATA", QDir::toNativeSeparators(path("config")));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(root());
        program.start(QCoreApplication::applicationDirPath() + "/" + ORDVALE_EXECUTABLE, arguments);
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // Waits until the program is up and ready: its drop zone is set up. A busy machine may take
    // a while to get there.
    void wait_until_ready(QProcess& program) {
        QByteArray out;
        for (QDeadlineTimer ready(20000);
             !out.contains("✓ 拖放功能初始化成功") && !ready.hasExpired();) {
            program.waitForReadyRead(static_cast<int>(ready.remainingTime()));
            out += program.readAllStandardOutput();
        }
        EXPECT_TRUE(out.contains("✓ 拖放功能初始化成功")) << out.toStdString();
    }

    static void end(QProcess& program) {
#ifdef _WIN32
        program.kill();  // the offscreen platform never receives the WM_CLOSE of terminate()
#else
        program.terminate();
#endif
        EXPECT_TRUE(program.waitForFinished(2000)) << "a termination signal ends it within 2 s";
    }
};

TEST_F(ExecutableTest, StaysUpUntilClosed) {
    mkdir("config");
    QProcess program;
    start(program);
    wait_until_ready(program);
    EXPECT_FALSE(program.waitForFinished(1000))
        << "ended early: " << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    end(program);
    EXPECT_FALSE(exists("user_rules.json")) << "starting writes no rules file";
}

// The start at login with no folder watched has nothing to do in the background: it ends.
TEST_F(ExecutableTest, AStartIntoTheTrayWithNothingWatchedEndsAtOnce) {
    mkdir("config");
    QProcess program;
    start(program, {"--minimized"});
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ExecutableTest, ASecondStartHandsOverToTheFirstAndEnds) {
    mkdir("config");
    QProcess first;
    start(first);
    wait_until_ready(first);
    QProcess second;
    start(second);
    EXPECT_TRUE(second.waitForFinished(10000)) << "the second start ends at once";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAllStandardOutput().contains("拖放功能初始化成功"))
        << "it built no window of its own";
    EXPECT_EQ(first.state(), QProcess::Running);
    end(first);
}

#ifndef _WIN32
// With folders watched, closing goes to the tray or asks; SIGTERM and SIGINT still end the
// program at once, as without watches.
TEST_F(ExecutableTest, SignalsEndItWhileFoldersAreWatched) {
    for (const int signal : {SIGTERM, SIGINT}) {
        mkdir("watched");
        mkdir("config/Ordvale");  // the first round's list was never written without it
        ASSERT_TRUE(
            write_watch_file(path("config/Ordvale/watch.json"),
                             WatchList{{WatchedFolder{path("watched"), {}, 30}}, {}, false}));
        QProcess program;
        start(program);
        wait_until_ready(program);
        ::kill(static_cast<pid_t>(program.processId()), signal);
        EXPECT_TRUE(program.waitForFinished(5000)) << "signal " << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    }
}
#endif

}  // namespace
