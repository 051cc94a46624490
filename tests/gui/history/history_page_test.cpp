// "🕘 整理记录": the kept runs of every kind, the undo of an older run, a run's files.
#include <QAbstractItemModel>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTableView>
#include <QTableWidget>

#include <stdexcept>

#include "core/file_classifier.h"
#include "gui/app/sidebar.h"
#include "gui/history/history_page.h"
#include "gui/sort/classify_page.h"
#include "gui/work/work_job.h"
#include "support/engine.h"
#ifndef _WIN32
#include "support/fs_hooks.h"
#endif
#include "support/gui_test.h"

namespace {

class HistoryPageTest : public GuiTest {
  protected:
    ClassifyPage& sorting() { return *window().page<ClassifyPage>(); }
    HistoryPage& history() { return *window().history_page(); }

    // A run of the window: moved into its own folder.
    void run_in_window(const QString& folder) {
        sorting().source_entry->setText(folder);
        click(child<QRadioButton>("move_radio"));
        click(sorting().scan_btn);
        click(sorting().classify_btn);
        if (QDialog* result = find_dialog("分类结果")) {
            result->close();
        }
        settle();
    }

    // A run as the command line makes it: its own engine, the same history.
    void run_from_command_line(const QString& folder) {
        TestEngine engine(RunKind::command_line);
        const ClassificationResult result = engine.run(engine.list(folder, false), {folder});
        EXPECT_EQ(result.fail_count, 0);
    }

    void show_history() {
        click(window().sidebar_button("history"));
        wait_for_work();
        settle();
    }

    // The selected run's "📋 查看详情" window, once its files are read.
    QDialog* open_details() {
        click(history().details_btn);
        for (QDialog* dialog : open_dialogs()) {
            if (dialog->windowTitle().startsWith("整理详情")) {
                return dialog;
            }
        }
        return nullptr;
    }

    QStringList row(int index) {
        QStringList cells;
        for (int column = 0; column < history().run_table->columnCount(); ++column) {
            cells.append(history().run_table->item(index, column)->text());
        }
        return cells;
    }
};

// Runs of the window and of the command line are listed newest first with their kind; the older
// one is undone on purpose while the newer stays, and both the list and the undo button follow.
TEST_F(HistoryPageTest, OlderRunIsUndoneWhileTheNewerStays) {
    write_file("w/a.txt", "a");
    run_in_window(path("w"));
    write_file("c/b.jpg", "b");
    run_from_command_line(path("c"));
    show_history();
    ASSERT_EQ(history().run_table->rowCount(), 2);
    EXPECT_EQ(row(0)[0], "#2");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(row(0)[1])
                    .hasMatch())
        << "to the second: " << row(0)[1].toStdString();
    EXPECT_EQ(row(0).mid(2), QStringList({"命令行 · 移动",
                                          QDir::toNativeSeparators(path("c")) + " → " +
                                              QDir::toNativeSeparators(path("c")),
                                          "1", "可撤销"}));
    EXPECT_EQ(row(1)[0], "#1");
    EXPECT_EQ(row(1)[2], "手动 · 移动");
    EXPECT_FALSE(history().undo_selected_btn->isEnabled()) << "nothing chosen yet";

    history().run_table->selectRow(1);
    click(history().undo_selected_btn);
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    const QString question = confirm->findChild<QLabel*>("confirm_label")->text();
    EXPECT_TRUE(question.startsWith("确定要撤销 #1（")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("\n1 个文件将移回原位置\n手动 · " +
                                  QDir::toNativeSeparators(path("w")) + " → " +
                                  QDir::toNativeSeparators(path("w")) + " · 1 个文件"))
        << question.toStdString();
    click(child<QPushButton>("confirm_btn", confirm));
    wait_for_work();
    QDialog* undone = find_dialog("撤销结果");
    ASSERT_NE(undone, nullptr);
    undone->close();
    settle();
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_EQ(read_file("c/图片/b.jpg"), "b") << "the newer run is left as it was";
    EXPECT_EQ(row(0)[5], "可撤销");
    EXPECT_EQ(row(1)[5], "已撤销");
    history().run_table->selectRow(1);
    EXPECT_FALSE(history().undo_selected_btn->isEnabled());
    EXPECT_TRUE(sorting().undo_btn->toolTip().contains("命令行 · ")) << "the newest is next";
}

// After an undo that had to leave a changed file, the run is partly undone and the details tell
// the files apart, with why; the folder button opens the run's target.
TEST_F(HistoryPageTest, DetailsShowWhatBecameOfEachFile) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    run_in_window(path("w"));
    write_file("w/文档/b.txt", "changed since");  // the undo leaves it alone
    QStringList opened;
    history().open_folder = [&](const QString& folder) { opened.append(folder); };
    click(sorting().undo_btn);
    click(child<QPushButton>("confirm_btn", find_dialog("确认撤销")));
    if (QDialog* undone = find_dialog("撤销结果")) {
        undone->close();
    }
    show_history();
    ASSERT_EQ(history().run_table->rowCount(), 1);
    EXPECT_EQ(row(0)[5], "部分已撤销");
    EXPECT_EQ(row(0)[4], "2");
    history().run_table->selectRow(0);
    EXPECT_TRUE(history().undo_selected_btn->isEnabled()) << "what is left can be tried again";
    click(history().open_folder_btn);
    EXPECT_EQ(opened, QStringList({path("w")}));
    QDialog* details = open_details();
    ASSERT_NE(details, nullptr);
    QAbstractItemModel* model = child<QTableView>("file_table", details)->model();
    ASSERT_EQ(model->rowCount(), 2);
    QHash<QString, QString> states;
    for (int i = 0; i < 2; ++i) {
        states.insert(model->index(i, 0).data().toString(), model->index(i, 3).data().toString());
    }
    EXPECT_EQ(states,
              (QHash<QString, QString>{{"a.txt", "已撤销"},
                                       {"b.txt", "未能撤销：文件在整理后已被修改，未撤销"}}));
}

// In a run's details, rows chosen with a click and a Ctrl+click (or all of them with "全选") are
// undone alone after the same question as a whole undo; the run is then partly undone.
TEST_F(HistoryPageTest, ChosenFilesOfTheDetailsAreUndoneAlone) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    write_file("w/c.jpg", "c");
    run_in_window(path("w"));
    show_history();
    history().run_table->selectRow(0);
    QDialog* details = open_details();
    ASSERT_NE(details, nullptr);
    auto* table = child<QTableView>("file_table", details);
    auto* undo_chosen = child<QPushButton>("undo_chosen_btn", details);
    ASSERT_TRUE(table && undo_chosen);
    EXPECT_EQ(undo_chosen->text(), "↩️ 撤销所选文件");
    EXPECT_FALSE(undo_chosen->isEnabled()) << "nothing chosen yet";
    click(child<QPushButton>("select_all_btn", details));
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 3);
    EXPECT_TRUE(undo_chosen->isEnabled());
    table->clearSelection();
    const auto row_of = [&](const QString& name) {
        for (int i = 0; i < table->model()->rowCount(); ++i) {
            if (table->model()->index(i, 0).data().toString() == name) {
                return i;
            }
        }
        return -1;
    };
    const auto click_row = [&](const QString& name, Qt::KeyboardModifiers keys) {
        const QRect cell = table->visualRect(table->model()->index(row_of(name), 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, keys, cell.center());
    };
    click_row("a.txt", Qt::NoModifier);
    click_row("c.jpg", Qt::ControlModifier);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
    click(undo_chosen);
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    const QString question = confirm->findChild<QLabel*>("confirm_label")->text();
    EXPECT_TRUE(question.contains("\n2 个文件将移回原位置\n")) << question.toStdString();
    click(child<QPushButton>("confirm_btn", confirm));
    wait_for_work();
    QDialog* undone = find_dialog("撤销结果");
    ASSERT_NE(undone, nullptr);
    undone->close();
    details->close();
    settle();
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_EQ(read_file("w/c.jpg"), "c");
    EXPECT_EQ(read_file("w/文档/b.txt"), "b") << "not chosen: left where the run put it";
    EXPECT_EQ(row(0)[5], "部分已撤销");
}

}  // namespace

// While the page's own undo runs: coming back to the page keeps its "撤销中..." line, and closing
// the window asks as it does during a run; "停止并退出" stops the undo and closes once it ended.
TEST_F(HistoryPageTest, ItsUndoKeepsItsLineAndClosingAsksFirst) {
    window().show();
    for (int i = 0; i < 60; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i));
    }
    run_from_command_line(path("w"));
    show_history();
    history().run_table->selectRow(0);
    click(history().undo_selected_btn);
    QDialog* confirm = find_dialog("确认撤销");
    ASSERT_NE(confirm, nullptr);
    QStringList seen;
    int reports = 0;
    WorkJob::on_report = [&](int, int) {
        if (++reports != 10) {
            return;
        }
        QSemaphore answered;  // the undo waits here while the window is looked at and asked
        QMetaObject::invokeMethod(qApp, [&] {
            window().sidebar_button("classify")->click();  // click() would wait for the undo
            window().sidebar_button("history")->click();
            seen.append(history().history_info->text());
            window().close();
            QDialog* ask = find_dialog("确认退出");
            seen.append(ask ? ask->findChild<QLabel*>("confirm_label")->text() : "no question");
            if (ask != nullptr) {
                ask->findChild<QPushButton*>("confirm_btn")->click();
            }
            seen.append(window().isVisible() ? "still open" : "closed");
            answered.release();
        });
        answered.acquire();
    };
    click(child<QPushButton>("confirm_btn", confirm));
    wait_for_work();
    settle();
    WorkJob::on_report = nullptr;
    EXPECT_EQ(seen, QStringList({"撤销中...", "正在处理文件，确定要停止并退出吗？", "still open"}));
    EXPECT_FALSE(window().isVisible()) << "closed once the undo had stopped";
    const int back = QDir(path("w")).entryList(QDir::Files).size();
    EXPECT_GT(back, 0);
    EXPECT_LT(back, 60) << "the undo stopped early";
}

#ifndef _WIN32
// A history job that fails (here: reading the history folder throws) says so and keeps the
// table it had.
TEST_F(HistoryPageTest, AFailedReadKeepsTheTableItHad) {
    write_file("w/a.txt");
    run_from_command_line(path("w"));
    show_history();
    ASSERT_EQ(history().run_table->rowCount(), 1);
    fs_hooks::on_open_folder = [](const std::string&) -> int {
        throw std::runtime_error("磁盘读取错误");
    };
    history().refresh();
    wait_for_work();
    fs_hooks::reset();
    EXPECT_EQ(history().run_table->rowCount(), 1);
    EXPECT_EQ(history().history_info->text(), "无法读取整理记录: 磁盘读取错误");
}
#endif

// A run arriving while another is chosen: the choice stays on its run, now one row lower.
TEST_F(HistoryPageTest, TheChosenRunStaysChosenWhenANewOneArrives) {
    write_file("a/a.txt");
    run_from_command_line(path("a"));
    write_file("b/b.txt");
    run_from_command_line(path("b"));
    show_history();
    history().run_table->selectRow(1);
    ASSERT_EQ(row(1)[0], "#1");
    write_file("c/c.txt");
    run_from_command_line(path("c"));
    history().refresh();
    wait_for_work();
    ASSERT_EQ(history().run_table->rowCount(), 3);
    const QList<QTableWidgetSelectionRange> chosen = history().run_table->selectedRanges();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().topRow(), 2);
    EXPECT_EQ(row(2)[0], "#1");
}
