// The page "🔄 自动整理", the tray and closing while folders are watched.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSystemTrayIcon>

#include "core/watch/watch_file.h"
#include "gui/app/autostart.h"
#include "gui/app/sidebar.h"
#include "gui/app/status_bar.h"
#include "gui/app/tray.h"
#include "gui/sort/classify_page.h"
#include "gui/watch/watch_page.h"
#include "gui/watch/watch_service.h"
#include "support/gui_test.h"

namespace {

constexpr int PATIENCE_MS = 60 * 1000;

class WatchPageTest : public GuiTest {
  protected:
    ~WatchPageTest() override { Tray::set_available_for_tests(std::nullopt); }

    WatchPage& page() { return *window().watch_page(); }

    // Adds a folder as the user would; answers the question about files present with answer
    // ("整理已有文件", "只整理新文件") when it comes.
    void add(const QString& folder, int wait = 10, const QString& answer = {}) {
        click(window().sidebar->buttons.at("watch"));
        page().watch_entry->setText(folder);
        page().wait_spin->setValue(wait);
        click(page().add_watch_btn);
        settle();
        if (QDialog* asked = find_dialog("已有文件")) {
            EXPECT_FALSE(answer.isEmpty()) << "asked about files present";
            for (QPushButton* button : asked->findChildren<QPushButton*>()) {
                if (button->text() == answer) {
                    button->click();
                }
            }
            settle();
        }
    }

    QStringList states() { return label_texts(&page(), "watch_state_label"); }
};

TEST_F(WatchPageTest, AddingChecksTheFolderAndTheListIsKeptAcrossARestart) {
    click(window().sidebar->buttons.at("watch"));
    EXPECT_EQ(window().status_bar->status_label->text(), "\u2139\uFE0F 当前页面: 自动整理");
    EXPECT_EQ(label_texts(&page(), "empty_label"), QStringList({"还没有监视的文件夹"}));
    const struct {
        QString typed;
        QString message;
    } refused[] = {
        {"", "请先选择要监视的文件夹"},
        {path("missing"), "选择的路径不是有效的文件夹"},
        {write_file("file.txt"), "选择的路径不是有效的文件夹"},
    };
    for (const auto& [typed, message] : refused) {
        add(typed);
        EXPECT_EQ(page().message_label->text(), message) << typed.toStdString();
        EXPECT_TRUE(page().list.folders.empty());
    }

    add(mkdir("下载"), 30);
    ASSERT_EQ(page().list.folders.size(), 1u);
    EXPECT_EQ(label_texts(&page(), "watch_folder_label"),
              QStringList({QDir::toNativeSeparators(path("下载"))}));
    EXPECT_EQ(states(), QStringList({"等待 30 秒    监视中"}));
    EXPECT_EQ(label_texts(&page(), "watch_target_label"), QStringList({"→ 监视文件夹内"}));
    EXPECT_TRUE(page().watching());

    add("  \"" + path("下载") + "/\"  ");
    EXPECT_EQ(page().message_label->text(), "该文件夹已在监视列表中");
    EXPECT_EQ(page().list.folders.size(), 1u);

    main_window.reset();
    EXPECT_EQ(states(), QStringList({"等待 30 秒    监视中"})) << "watch.json kept the list";
}

TEST_F(WatchPageTest, FilesPresentAreSortedOrLeftAloneAsAnswered) {
    write_file("old/a.txt", "a");
    write_file("old/b.jpg", "b");
    add(path("old"), 1, "只整理新文件");
    ASSERT_EQ(page().list.folders.size(), 1u);
    EXPECT_EQ(page().list.folders[0].memory.kept.size(), 2u) << "both files, by identity";

    write_file("now/c.txt", "c");
    add(path("now"), 1, "整理已有文件");
    ASSERT_EQ(page().list.folders.size(), 2u);
    EXPECT_TRUE(page().list.folders[1].memory.kept.empty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return exists("now/文档/c.txt"); }, PATIENCE_MS));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().list.activity.isEmpty(); }, PATIENCE_MS));
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d \\d\\d:\\d\\d #1 c\\.txt → 文档/c\\.txt$")
                    .match(page().list.activity[0])
                    .hasMatch())
        << page().list.activity[0].toStdString();
    EXPECT_EQ(label_texts(&page(), "activity_line"), page().list.activity);
    auto* sorting = window().page<ClassifyPage>();
    EXPECT_TRUE(sorting->undo_btn->isEnabled()) << "the batch is the run an undo takes back";
    EXPECT_TRUE(sorting->undo_btn->toolTip().contains("移动 1 个文件"));
    EXPECT_TRUE(exists("old/a.txt") && exists("old/b.jpg"));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            const WatchList kept = read_watch_file(path("watch.json"));
            return kept.folders.size() == 2 && kept.folders[1].memory.sorted_away.size() == 1;
        },
        PATIENCE_MS))
        << "what it moved is kept, for an undo after a restart";
    // Undone from the sorting page: the batch's line says so once the page is shown again.
    click(window().sidebar->buttons.at("classify"));
    click(sorting->undo_btn);
    click(child<QPushButton>("confirm_btn", find_dialog("确认撤销")));
    if (QDialog* undone = find_dialog("撤销结果")) {
        undone->close();
    }
    EXPECT_TRUE(exists("now/c.txt"));
    click(window().sidebar->buttons.at("watch"));
    EXPECT_TRUE(label_texts(&page(), "activity_line").value(0).endsWith("c.txt（已撤销）"))
        << label_texts(&page(), "activity_line").value(0).toStdString();
}

// Each folder keeps its own choice for duplicates; the activity says what became of them.
TEST_F(WatchPageTest, DuplicatesAreHandledAsTheFolderWasSetUp) {
    write_file("skip/文档/报告.pdf", "report");
    write_file("aside/文档/报告.pdf", "report");
    click(window().sidebar->buttons.at("watch"));
    EXPECT_EQ(page().duplicates_combo->currentText(), "照常整理");
    page().duplicates_combo->setCurrentIndex(1);
    add(path("skip"), 1);
    page().duplicates_combo->setCurrentIndex(2);
    add(path("aside"), 1);
    ASSERT_EQ(page().list.folders.size(), 2u);
    EXPECT_EQ(states(), QStringList({"等待 1 秒    监视中", "等待 1 秒    监视中"}));
    EXPECT_EQ(label_texts(&page(), "watch_duplicates_label"),
              QStringList({"重复文件：跳过重复文件", "重复文件：移到「重复文件」"}));
    write_file("skip/报告 (1).pdf", "report");
    write_file("aside/报告 (1).pdf", "report");
    ASSERT_TRUE(QTest::qWaitFor([this] { return page().list.activity.size() >= 2; }, PATIENCE_MS));
    QStringList lines;
    for (const QString& line : page().list.activity) {
        // Without the date and time; the run's number depends on which folder's batch came first.
        lines.append(line.section(' ', 2).replace(QRegularExpression("^#\\d+ "), "#n "));
    }
    lines.sort();
    // The batch that placed a file names its run; the one that placed none keeps no run.
    EXPECT_EQ(lines, QStringList({"#n 报告 (1).pdf → 重复文件/报告 (1).pdf",
                                  "报告 (1).pdf 与 " + QDir::toNativeSeparators("文档/报告.pdf") +
                                      " 内容相同，已跳过"}));
    EXPECT_TRUE(exists("skip/报告 (1).pdf") && exists("aside/重复文件/报告 (1).pdf"));
    const WatchList kept = read_watch_file(path("watch.json"));
    ASSERT_EQ(kept.folders.size(), 2u);
    EXPECT_EQ(kept.folders[0].duplicates, DuplicateChoice::skip);
    EXPECT_EQ(kept.folders[1].duplicates, DuplicateChoice::folder);
}

TEST_F(WatchPageTest, PauseResumeAndDelete) {
    add(mkdir("a"));
    add(mkdir("b"));
    EXPECT_EQ(page().pause_all_btn->text(), "⏸ 全部暂停");
    click(page().findChildren<QPushButton*>("pause_btn").at(0));
    settle();
    EXPECT_EQ(states(), QStringList({"等待 10 秒    已暂停", "等待 10 秒    监视中"}));
    EXPECT_EQ(page().findChildren<QPushButton*>("pause_btn").at(0)->text(), "继续");
    click(page().pause_all_btn);
    EXPECT_FALSE(page().watching());
    EXPECT_EQ(page().pause_all_btn->text(), "▶️ 全部继续");
    EXPECT_EQ(window().tray->pause_action->text(), "继续自动整理");
    window().tray->pause_action->trigger();
    EXPECT_EQ(states(), QStringList({"等待 10 秒    监视中", "等待 10 秒    监视中"}));

    click(page().findChildren<QPushButton*>("delete_btn").at(0));
    settle();
    QDialog* ask = find_dialog("确认删除");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(label_texts(ask, "confirm_label"),
              QStringList({"确定要停止监视 " + QDir::toNativeSeparators(path("a")) + " 吗？"}));
    ask->findChild<QPushButton*>("confirm_btn")->click();
    settle();
    ASSERT_EQ(page().list.folders.size(), 1u);
    EXPECT_EQ(page().list.folders[0].folder, path("b"));
    EXPECT_EQ(read_watch_file(path("watch.json")).folders.size(), 1u);
}

// A batch whose journal cannot be started moves nothing and pauses its folder with the reason,
// kept like a user's pause until the user resumes it.
TEST_F(WatchPageTest, BatchThatCannotBeRecordedPausesItsFolder) {
    write_file("blocked", "a file where the history folder should be");
    History::set_default_folder(path("blocked"));
    write_file("w/a.txt", "a");
    add(path("w"), 1, "整理已有文件");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().watching(); }, PATIENCE_MS));
    const QString state = states().value(0);
    EXPECT_TRUE(state.startsWith("等待 1 秒    已暂停：无法创建记录文件夹")) << state.toStdString();
    EXPECT_TRUE(page().list.activity.value(0).contains("已暂停：无法创建记录文件夹"));
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_FALSE(exists("w/文档"));
    EXPECT_EQ(read_watch_file(path("watch.json")).folders.at(0).pause_reason,
              page().list.folders.at(0).pause_reason);

    QFile::remove(path("blocked"));
    click(page().findChildren<QPushButton*>("pause_btn").at(0));
    settle();
    EXPECT_EQ(states(), QStringList({"等待 1 秒    监视中"}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return exists("w/文档/a.txt"); }, PATIENCE_MS));
}

TEST_F(WatchPageTest, ADamagedListIsRestoredFromItsCopyWithANotice) {
    add(mkdir("下载"), 30);
    main_window.reset();
    window();  // a start that read the list well keeps a copy of it
    main_window.reset();
    write_file("watch.json", "{\"folders\": [");
    EXPECT_EQ(states(), QStringList({"等待 30 秒    监视中"}));
    EXPECT_EQ(page().message_label->text(), "监视列表已从备份恢复");
    EXPECT_EQ(read_watch_file(path("watch.json")).folders.size(), 1u) << "written back";
}

// The program's own folders, a drive's root and the system's folders are never watched: refused
// when added, and shown as not watched, with the reason, when watch.json lists them.
TEST_F(WatchPageTest, FoldersNoWatchMayTakeAreRefused) {
    const QString system = QDir::fromNativeSeparators(
#ifdef _WIN32
        "C:/Windows"
#else
        "/usr"
#endif
    );
    add(system);
    EXPECT_EQ(page().message_label->text(), "不能监视此文件夹：系统文件夹");
    EXPECT_TRUE(page().list.folders.empty());
    main_window.reset();
    ASSERT_TRUE(write_watch_file(path("watch.json"),
                                 WatchList{{WatchedFolder{system, {}, 30}}, {}, false}));
    EXPECT_EQ(states(), QStringList({"等待 30 秒    已暂停：不能监视此文件夹：系统文件夹"}));
    EXPECT_FALSE(page().watching());
    click(page().findChildren<QPushButton*>("pause_btn").at(0));
    settle();
    EXPECT_FALSE(page().watching()) << "it cannot be resumed";
}

// Another folder at the watched path (another disk at a mount point, a link pointed elsewhere):
// the watch pauses it, and its files are asked about again on resume.
TEST_F(WatchPageTest, AFolderReplacedByAnotherPausesAndAsksAgain) {
    add(mkdir("w"), 1);
    ASSERT_TRUE(page().watching());
    // On Windows a folder cannot be renamed while the watch's worker lists it.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return QDir().rename(path("w"), path("old")); }, PATIENCE_MS));
    write_file("w/other disk.txt", "x");
    window().watch_service->look_at_all();  // as the minute's look does
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().watching(); }, PATIENCE_MS));
    EXPECT_EQ(states(), QStringList({"等待 1 秒    已暂停：文件夹已更换"}));
    EXPECT_TRUE(exists("w/other disk.txt"));
    click(page().findChildren<QPushButton*>("pause_btn").at(0));
    // The files are counted on a worker before the question comes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return find_dialog("已有文件") != nullptr; }, PATIENCE_MS))
        << "the files of the folder now there are asked about";
    QDialog* asked = find_dialog("已有文件");
    click(asked->findChild<QPushButton*>("cancel_btn"));  // 只整理新文件
    settle();
    EXPECT_EQ(states(), QStringList({"等待 1 秒    监视中"}));
    EXPECT_EQ(page().list.folders.at(0).memory.kept.size(), 1u) << "other disk.txt";
}

// The box registers the start at login and shows what the system says: the Run value (or the
// desktop entry), whoever put or removed it, not what watch.json remembers.
TEST_F(WatchPageTest, TheAutostartBoxRegistersAndShowsWhatTheSystemSays) {
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root().toUtf8());  // never the user's own autostart folder
    ASSERT_TRUE(set_start_at_login(false));
    click(window().sidebar->buttons.at("watch"));
    QList<bool> asked;
    bool works = true;
    page().set_autostart = [&](bool on) {
        asked.append(on);
        return works && set_start_at_login(on);
    };
    click(page().autostart_var);
    EXPECT_TRUE(read_watch_file(path("watch.json")).autostart);
    EXPECT_TRUE(starts_at_login());
    works = false;
    click(page().autostart_var);
    EXPECT_EQ(asked, QList<bool>({true, false}));
    EXPECT_TRUE(page().autostart_var->isChecked()) << "a failed change is taken back";
    EXPECT_EQ(page().message_label->text(), "无法设置开机启动");
    main_window.reset();
    EXPECT_TRUE(page().autostart_var->isChecked());

    // Removed behind the program's back (an uninstall, a cleaning tool): watch.json still says
    // yes, the box says no; and the other way round.
    ASSERT_TRUE(set_start_at_login(false));
    main_window.reset();
    EXPECT_TRUE(read_watch_file(path("watch.json")).autostart);
    EXPECT_FALSE(page().autostart_var->isChecked());
    ASSERT_TRUE(set_start_at_login(true));
    WatchList list = read_watch_file(path("watch.json"));
    list.autostart = false;
    ASSERT_TRUE(write_watch_file(path("watch.json"), list));
    main_window.reset();
    EXPECT_TRUE(page().autostart_var->isChecked());
    ASSERT_TRUE(set_start_at_login(false));
    qputenv("XDG_CONFIG_HOME", previous);
}

TEST_F(WatchPageTest, ClosingWhileWatchingGoesToTheTrayWhereThereIsOne) {
    Tray::set_available_for_tests(true);
    add(mkdir("w"));
    QStringList messages;
    window().tray->show_message = [&messages](const QString& text) { messages.append(text); };
    window().close();
    settle();
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(window().tray->icon->isVisible());
    EXPECT_EQ(messages, QStringList({"电脑Ordvale 仍在后台自动整理，可从托盘图标打开或退出"}));
    window().tray->open_action->trigger();
    settle();
    EXPECT_TRUE(window().isVisible());
    window().close();
    settle();
    EXPECT_EQ(messages.size(), 1) << "told the first time only";
    window().tray->quit_action->trigger();
    settle();
    EXPECT_FALSE(window().isVisible());
}

// The tray icon stands for the watched folders: none at a start with an empty list, paused ones
// count (with their own tooltip), and a start into the tray with nothing to watch ends at once.
TEST_F(WatchPageTest, TheTrayShowsOnlyWhileAFolderIsListed) {
    Tray::set_available_for_tests(true);
    EXPECT_FALSE(window().tray->icon->isVisible());
    EXPECT_FALSE(window().start_minimized()) << "nothing to do in the background";
    add(mkdir("w"));
    EXPECT_TRUE(window().tray->icon->isVisible());
    EXPECT_EQ(window().tray->icon->toolTip(), "电脑Ordvale - 自动整理中");
    click(page().pause_all_btn);
    EXPECT_TRUE(window().tray->icon->isVisible());
    EXPECT_EQ(window().tray->icon->toolTip(), "电脑Ordvale - 自动整理已暂停");
    click(page().findChildren<QPushButton*>("delete_btn").at(0));
    settle();
    ASSERT_NE(find_dialog("确认删除"), nullptr);
    find_dialog("确认删除")->findChild<QPushButton*>("confirm_btn")->click();
    settle();
    ASSERT_TRUE(page().list.folders.empty());
    EXPECT_FALSE(window().tray->icon->isVisible());
}

TEST_F(WatchPageTest, ClosingWhileWatchingWithoutATrayAsks) {
    Tray::set_available_for_tests(false);
    add(mkdir("w"));
    window().close();
    settle();
    QDialog* ask = find_dialog("确认退出");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(label_texts(ask, "confirm_label"),
              QStringList({"关闭后将停止自动整理，确定要退出吗？"}));
    EXPECT_EQ(ask->findChild<QPushButton*>("cancel_btn")->text(), "最小化");
    ask->findChild<QPushButton*>("cancel_btn")->click();
    settle();
    EXPECT_TRUE(window().isMinimized());
    EXPECT_TRUE(page().watching());

    window().close();
    settle();
    ask = find_dialog("确认退出");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QPushButton*>("confirm_btn")->text(), "退出");
    ask->findChild<QPushButton*>("confirm_btn")->click();
    settle();
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
