// The sorting page's undo and stop: button states, the confirmation, the result windows and the
// history surviving a restart.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTableView>
#include <QTimer>

#include <memory>

#include "core/history/history.h"
#include "gui/sort/classify_page.h"
#include "gui/work/work_job.h"
#include "support/engine.h"
#include "support/gui_test.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>

#include "support/fs_hooks.h"
#endif

namespace {

class UndoTest : public GuiTest {
  protected:
    ClassifyPage& page() { return *window().page<ClassifyPage>(); }

    void run(const QString& folder, bool move) {
        page().source_entry->setText(folder);
        click(child<QRadioButton>(move ? "move_radio" : "copy_radio"));
        click(page().scan_btn);
        click(page().classify_btn);
        close_dialog("分类结果");
    }

    void close_dialog(const QString& title) {
        if (QDialog* dialog = find_dialog(title)) {
            dialog->close();
        }
        settle();
    }

    // Presses the stop button at the work's report with this number; the worker waits there
    // until the window has handled the click.
    void stop_when_busy(int reports = 1) {
        auto seen = std::make_shared<int>(0);
        WorkJob::on_report = [this, seen, reports](int, int) {
            if (++*seen != reports) {
                return;
            }
            QSemaphore clicked;
            QMetaObject::invokeMethod(qApp, [this, &clicked] {
                stops_seen.append(page().stop_btn->isVisible() && !page().scan_btn->isEnabled() &&
                                  !page().undo_btn->isEnabled());
                page().stop_btn->click();
                clicked.release();
            });
            clicked.acquire();
        };
    }

    // Presses the undo button and gives the question it asks once its files are counted.
    QDialog* undo_question() {
        click(page().undo_btn);
        QDialog* confirm = find_dialog("确认撤销");
        EXPECT_NE(confirm, nullptr);
        return confirm;
    }

    QList<bool> stops_seen;  // the scan, sort and undo buttons were off while the stop showed
};

TEST_F(UndoTest, ButtonFollowsTheHistoryAndNamesTheRun) {
    window().show();
    EXPECT_EQ(page().undo_btn->text(), "↩️ 撤销上次整理");
    EXPECT_FALSE(page().undo_btn->isEnabled()) << "nothing to undo yet";
    EXPECT_TRUE(page().stop_btn->isHidden());
    EXPECT_EQ(page().stop_btn->text(), "⏹ 停止");
    write_file("d/a.txt");
    write_file("d/b.jpg");
    run(path("d"), true);
    EXPECT_TRUE(page().undo_btn->isEnabled());
    EXPECT_TRUE(page().stop_btn->isHidden());
    const QRegularExpression tip(
        QStringLiteral("^#1 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 移动 2 个文件 → ") +
        QRegularExpression::escape(QDir::toNativeSeparators(path("d"))) + "\n手动 · " +
        QRegularExpression::escape(QDir::toNativeSeparators(path("d"))) + " → " +
        QRegularExpression::escape(QDir::toNativeSeparators(path("d"))) + " · 2 个文件$");
    EXPECT_TRUE(tip.match(page().undo_btn->toolTip()).hasMatch())
        << page().undo_btn->toolTip().toStdString();
}

// A question with nothing that can go back tells why and offers nothing to confirm.
TEST_F(UndoTest, NothingThatCanGoBackIsToldWithoutAConfirmButton) {
    window().show();
    write_file("d/a.txt", "a");
    run(path("d"), true);
    write_file("d/文档/a.txt", "edited since");
    click(page().undo_btn);
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(child<QLabel>("confirm_label", confirm)
                    ->text()
                    .contains("\n0 个文件将移回原位置，1 个无法撤销\n"));
    EXPECT_TRUE(child<QPushButton>("confirm_btn", confirm)->isHidden());
    EXPECT_EQ(child<QPushButton>("cancel_btn", confirm)->text(), "关闭");
}

TEST_F(UndoTest, ConfirmationNamesWhatWillHappen) {
    window().show();
    write_file("c/a.txt");
    write_file("c/b.txt");
    run(path("c"), false);
    click(page().undo_btn);
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    const QString text = confirm->findChild<QLabel*>("confirm_label")->text();
    EXPECT_TRUE(QRegularExpression(
                    "^确定要撤销 #1（\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d）的整理吗？\\n"
                    "2 个副本将被删除\\n手动 · " +
                    QRegularExpression::escape(QDir::toNativeSeparators(path("c"))) + " → " +
                    QRegularExpression::escape(QDir::toNativeSeparators(path("c"))) +
                    " · 2 个文件$")
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_EQ(child<QPushButton>("confirm_btn", confirm)->text(), "确定撤销");
    click(child<QPushButton>("cancel_btn", confirm));
    settle();
    EXPECT_TRUE(exists("c/文档/a.txt")) << "cancel undoes nothing";

    write_file("m/x.txt");
    run(path("m"), true);
    click(page().undo_btn);
    confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(
        confirm->findChild<QLabel*>("confirm_label")->text().contains("\n1 个文件将移回原位置\n"));
}

TEST_F(UndoTest, UndoShowsItsResultAndTakesTheRunBefore) {
    window().show();
    write_file("d/a.txt", "a");
    write_file("d/b.txt", "b");
    run(path("d"), true);
    write_file("d/b.txt", "a newcomer");
    click(page().undo_btn);
    // Counted before it asks: b cannot go back, and "查看" says why.
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->findChild<QLabel*>("confirm_label")
                    ->text()
                    .contains("\n1 个文件将移回原位置，1 个无法撤销\n"));
    click(child<QPushButton>("extra_btn", confirm));
    QDialog* blocked = find_dialog("无法撤销的文件 - #1");
    ASSERT_NE(blocked, nullptr);
    const auto* table = child<QTableView>("file_table", blocked);
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "b.txt");
    EXPECT_EQ(table->model()->index(0, table->model()->columnCount() - 1).data().toString(),
              "未能撤销：原位置已有文件，未覆盖");
    blocked->close();
    click(child<QPushButton>("confirm_btn", confirm));
    QDialog* result = find_dialog("撤销结果");
    ASSERT_NE(result, nullptr);
    // The result says what the question said, and where each file went back to.
    EXPECT_EQ(result->findChild<QLabel*>("result_heading")->text(),
              "↩️ 撤销 #1：1 个已移回，1 个未能撤销");
    EXPECT_EQ(result->findChild<QLabel*>("success_count")->text(), "1");
    EXPECT_EQ(result->findChild<QLabel*>("skipped_count")->text(), "1");
    EXPECT_EQ(label_texts(result, "skipped_count").size(), 1);
    QStringList words;
    for (QLabel* label : result->findChildren<QLabel*>()) {
        words.append(label->text());
    }
    EXPECT_TRUE(words.contains("未能撤销") && !words.contains("跳过")) << "never called skipped";
    QStringList lines = label_texts(result, "detail_line");
    lines.sort();
    EXPECT_EQ(lines, QStringList({"↩️ a.txt → d/a.txt",
                                  "⚠️ b.txt: 原位置已有文件，未覆盖"}));
    EXPECT_EQ(read_file("d/a.txt"), "a");
    EXPECT_EQ(read_file("d/文档/b.txt"), "b");
    // The file it could not put back keeps the run for a later undo.
    EXPECT_TRUE(page().undo_btn->isEnabled());
    EXPECT_TRUE(page().undo_btn->toolTip().startsWith("#1 "))
        << page().undo_btn->toolTip().toStdString();
    EXPECT_EQ(page().progress_label->text(), "撤销 #1：1 个已移回，1 个未能撤销");
}

// The question names a run by its number; what happens elsewhere while it is open (another
// process's run, or its undo of that very run) never makes the answer undo another run.
TEST_F(UndoTest, TheUndoTakesBackExactlyTheRunItsQuestionNamed) {
    window().show();
    write_file("d/a.txt", "a");
    run(path("d"), true);
    QDialog* confirm = undo_question();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(child<QLabel>("confirm_label", confirm)->text().startsWith("确定要撤销 #1（"));
    // Meanwhile another engine (as another process would) sorts another folder: run #2.
    write_file("e/b.txt", "b");
    TestEngine other;
    ASSERT_EQ(other.run(other.list(path("e")), {path("e")}, RunOptions{SortMode::move}).run_id, 2);
    click(child<QPushButton>("confirm_btn", confirm));
    ASSERT_NE(find_dialog("撤销结果"), nullptr);
    EXPECT_EQ(child<QLabel>("result_heading", find_dialog("撤销结果"))->text(),
              "↩️ 撤销 #1：1 个已移回");
    close_dialog("撤销结果");
    EXPECT_EQ(read_file("d/a.txt"), "a");
    EXPECT_TRUE(exists("e/文档/b.txt")) << "run #2 was not the one asked about";

    // Now the question names #2, and another engine undoes #2 before the answer.
    confirm = undo_question();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(child<QLabel>("confirm_label", confirm)->text().startsWith("确定要撤销 #2（"));
    ASSERT_TRUE(History(History::default_folder()).undo_run(2, std::nullopt, {}, {}));
    write_file("e/b.txt", "b again");  // and sorts it anew: run #3, which must stay
    ASSERT_EQ(other.run(other.list(path("e")), {path("e")}, RunOptions{SortMode::move}).run_id, 3);
    click(child<QPushButton>("confirm_btn", confirm));
    EXPECT_EQ(page().progress_label->text(), "无法撤销：#2 已被撤销");
    EXPECT_EQ(read_file("e/文档/b.txt"), "b again");
}

// The question answered while other work of the page runs (a scan started meanwhile): the undo
// is not started beside it, and the page says so.
TEST_F(UndoTest, AnAnswerGivenWhileOtherWorkRunsIsRefusedAndSaysSo) {
    window().show();
    write_file("d/a.txt", "a");
    run(path("d"), true);
    QDialog* confirm = undo_question();
    ASSERT_NE(confirm, nullptr);
    auto reached = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    WorkJob::on_report = [reached, go](int, int) {
        if (go->available() == 0 && reached->available() == 0) {
            reached->release();
            go->acquire();
        }
    };
    for (int i = 0; i < 20; ++i) {  // a scan reports every ten files
        write_file(QStringLiteral("e/f%1.txt").arg(i));
    }
    page().source_entry->setText(path("e"));
    page().scan_btn->click();  // the scan starts and waits at its first report
    reached->acquire();
    child<QPushButton>("confirm_btn", confirm)->click();
    EXPECT_EQ(page().progress_label->text(), "请等待当前操作完成后再试");
    go->release(1000);
    wait_for_work();
    WorkJob::on_report = nullptr;  // only once no worker calls it
    EXPECT_TRUE(exists("d/文档/a.txt")) << "nothing was undone";
    EXPECT_TRUE(page().undo_btn->isEnabled());
}

TEST_F(UndoTest, HistorySurvivesARestart) {
    write_file("d/a.txt");
    run(path("d"), false);
    const QString tip = page().undo_btn->toolTip();
    main_window.reset();
    settle();
    // The journal is read on a worker: the new window offers the undo once that look is back.
    main_window = create_main_window();
    EXPECT_FALSE(page().undo_btn->isEnabled());
    EXPECT_GT(WorkJob::active(), 0);
    wait_for_work();
    EXPECT_TRUE(page().undo_btn->isEnabled());
    EXPECT_EQ(page().undo_btn->toolTip(), tip);
}

TEST_F(UndoTest, StopEndsARunAScanAndAnUndo) {
    window().show();
    for (int i = 0; i < 60; ++i) {
        write_file(QStringLiteral("d/f%1.txt").arg(i));
    }
    page().source_entry->setText(path("d"));
    stop_when_busy();
    click(page().scan_btn);
    EXPECT_TRUE(page().files.isEmpty());
    EXPECT_EQ(page().progress_label->text(), "扫描已停止");
    EXPECT_TRUE(page().stop_btn->isHidden());
    EXPECT_TRUE(page().scan_btn->isEnabled());

    click(page().scan_btn);
    ASSERT_EQ(page().files.size(), 60);
    stop_when_busy(20);
    click(page().classify_btn);
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->findChild<QLabel*>("result_heading")->text(), "⏹ 分类已停止 #1");
    const int done = result->findChild<QLabel*>("success_count")->text().toInt();
    EXPECT_GE(done, 1);
    EXPECT_LT(done, 60);
    EXPECT_EQ(result->findChild<QLabel*>("fail_count")->text(), "0");
    EXPECT_EQ(result->findChild<QLabel*>("skipped_count")->text(), "0");
    close_dialog("分类结果");

    stop_when_busy(5);
    click(page().undo_btn);
    click(child<QPushButton>("confirm_btn", find_dialog("确认撤销")));
    result = find_dialog("撤销结果");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->findChild<QLabel*>("result_heading")->text(),
              "⏹ 撤销 #1 已停止：5 个副本已删除");
    close_dialog("撤销结果");
    EXPECT_TRUE(page().undo_btn->isEnabled()) << "a stopped undo can be continued";
    click(page().undo_btn);
    click(child<QPushButton>("confirm_btn", find_dialog("确认撤销")));
    EXPECT_EQ(QDir(path("d")).entryList(QDir::Files).size(), 60);
    EXPECT_FALSE(exists("d/文档"));
    EXPECT_EQ(stops_seen, QList<bool>({true, true, true}));
}

// Closing the window while files are being sorted asks; "继续" keeps both, "停止并退出" stops the
// run as the stop button does and closes once it has ended.
TEST_F(UndoTest, ClosingDuringARunAsksAndEachAnswerDoesWhatItSays) {
    window().show();
    for (int i = 0; i < 60; ++i) {
        write_file(QStringLiteral("d/f%1.txt").arg(i));
    }
    page().source_entry->setText(path("d"));
    click(page().scan_btn);
    QStringList seen;
    int reports = 0;
    WorkJob::on_report = [&](int, int) {
        if (++reports != 10) {
            return;
        }
        QSemaphore answered;  // the run waits here while the window is asked
        QMetaObject::invokeMethod(qApp, [&] {
            window().close();
            QDialog* ask = find_dialog("确认退出");
            seen.append(ask ? ask->findChild<QLabel*>("confirm_label")->text() : "no question");
            QPushButton* keep = ask ? ask->findChild<QPushButton*>("cancel_btn") : nullptr;
            seen.append(keep ? keep->text() : "no button");
            if (keep != nullptr) {
                keep->click();
            }
            settle();
            seen.append(window().isVisible() ? "still open" : "closed");
            window().close();
            if (QDialog* again = find_dialog("确认退出")) {
                again->findChild<QPushButton*>("confirm_btn")->click();
            }
            answered.release();
        });
        answered.acquire();
    };
    click(page().classify_btn);
    settle();
    EXPECT_EQ(seen, QStringList({"正在处理文件，确定要停止并退出吗？", "继续", "still open"}));
    EXPECT_FALSE(window().isVisible()) << "closed once the run had stopped";
    const int copied = QDir(path("d/文档")).entryList(QDir::Files).size();
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, 60) << "the run stopped early";
    EXPECT_TRUE(window().history.latest_run().has_value()) << "the stopped run can be undone";
}

// A run whose journal cannot even be started does nothing: the page says why, no result window
// opens, and the run may be started again once the history can be written.
TEST_F(UndoTest, RunThatCannotBeRecordedTouchesNothing) {
    window().show();
    window().resize(1100, 620);  // a laptop screen: the message lies below the visible part
    write_file("d/a.txt");
    // A file where the history folder should be.
    ASSERT_TRUE(QDir(history_folder()).removeRecursively());
    QFile blocked(history_folder());
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    page().source_entry->setText(path("d"));
    click(child<QRadioButton>("move_radio"));
    click(page().scan_btn);
    click(page().classify_btn);
    EXPECT_EQ(find_dialog("分类结果"), nullptr);
    EXPECT_TRUE(page().progress_label->text().startsWith(
        "⚠️ 无法记录本次整理，未做任何改动：无法创建记录文件夹"))
        << page().progress_label->text().toStdString();
    settle();
    const QRect shown(page().progress_label->mapTo(&page(), QPoint()),
                      page().progress_label->size());
    EXPECT_TRUE(page().rect().contains(shown)) << "in sight, wrapped to the page's width";
    EXPECT_EQ(read_file("d/a.txt"), "x");
    EXPECT_TRUE(page().classify_btn->isEnabled());
    ASSERT_TRUE(QFile::remove(history_folder()));
    click(page().classify_btn);
    close_dialog("分类结果");
    EXPECT_EQ(read_file("d/文档/a.txt"), "x");
}

#ifndef _WIN32

// A journal that cannot be written any more stops the run, and the page says so.
TEST_F(UndoTest, RunWhoseJournalFailsStopsAndSaysSo) {
    window().show();
    write_file("d/a.txt");
    write_file("d/b.jpg");
    page().source_entry->setText(path("d"));
    click(page().scan_btn);
    fs_hooks::on_datasync = [](int) { return EIO; };
    click(page().classify_btn);
    fs_hooks::reset();
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->findChild<QLabel*>("result_heading")->text(), "⏹ 分类已停止 #1");
    result->close();
    settle();
    EXPECT_EQ(page().progress_label->text(),
              "⚠️ 无法继续记录本次整理，已停止：输入/输出错误");
    EXPECT_TRUE(exists("d/a.txt")) << "nothing moved without its record on disk";
    EXPECT_TRUE(exists("d/b.jpg"));
}

#endif

}  // namespace

namespace {

// "整理后删除空文件夹" (for moves, remembered): the run removes the folders it emptied and says
// so, and the undo brings them back with their files.
TEST_F(UndoTest, FoldersAMoveEmptiedAreRemovedAndComeBack) {
    window().show();
    write_file("e/下载/a.txt", "a");
    write_file("e/下载/旧/b.txt", "b");
    EXPECT_FALSE(page().remove_empty_var->isEnabled()) << "a copy leaves no folder empty";
    click(child<QRadioButton>("move_radio"));
    ASSERT_TRUE(page().remove_empty_var->isEnabled());
    click(page().remove_empty_var);
    page().source_entry->setText(path("e"));
    click(page().deep_scan_var);
    click(page().scan_btn);
    click(page().classify_btn);
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(child<QLabel>("size_line", result)->text().endsWith(" · 删除了 2 个空文件夹"))
        << child<QLabel>("size_line", result)->text().toStdString();
    close_dialog("分类结果");
    EXPECT_FALSE(exists("e/下载"));
    QDialog* confirm = undo_question();
    ASSERT_NE(confirm, nullptr);
    click(child<QPushButton>("confirm_btn", confirm));
    close_dialog("撤销结果");
    EXPECT_EQ(read_file("e/下载/a.txt"), "a");
    EXPECT_EQ(read_file("e/下载/旧/b.txt"), "b");
}

// The folder typed with a separator at its end (as a pasted "D:\下载\" is) or a "." step is
// the same folder: the folders the move empties are removed.
TEST_F(UndoTest, TheFolderAsTypedWithItsEndingIsOneFolder) {
    window().show();
    write_file("e/下载/a.txt", "a");
    click(child<QRadioButton>("move_radio"));
    click(page().remove_empty_var);
    page().source_entry->setText(QDir::toNativeSeparators(path("e") + "/./"));
    click(page().deep_scan_var);
    click(page().scan_btn);
    click(page().classify_btn);
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(child<QLabel>("size_line", result)->text().endsWith(" · 删除了 1 个空文件夹"))
        << child<QLabel>("size_line", result)->text().toStdString();
    close_dialog("分类结果");
    EXPECT_FALSE(exists("e/下载"));
    EXPECT_EQ(read_file("e/文档/a.txt"), "a");
}

}  // namespace
