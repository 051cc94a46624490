// Developer tool: renders the real windows into PNG files, for looking at them and for the user's
// guide (scripts/screenshots.sh): the main window as it opens and, given a folder, after scanning
// it, its plan, the question a move run asks, during and after a run into TARGET_FOLDER, through
// an undo; the About dialog, the
// rules page with its editors and questions, the watch page, the history with a run's details,
// and the guide's window. Runs are recorded in OUT_DIR/history, never the user's own.
//   ordvale_screenshot OUT_DIR [FOLDER_TO_SCAN [TARGET_FOLDER]]
// Run it in a scratch working directory: it deletes a category there (user_rules.json).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <QDir>
#include "core/file_classifier.h"
#include "core/history/history.h"
#include "core/platform/regex_jit.h"
#include "core/rules/builtin_rules.h"
#include "gui/app/application.h"
#include "gui/sort/classify_page.h"

#include "core/watch/watch_file.h"
#include "gui/app/help.h"
#include "gui/app/main_window.h"
#include "gui/app/settings.h"
#include "gui/app/sidebar.h"
#include "gui/history/history_page.h"
#include "gui/rules/condition_rules_section.h"
#include "gui/rules/edit_rule_dialog.h"
#include "gui/rules/rule_preview_box.h"
#include "gui/rules/rules_page.h"

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

// Lets the page's work (on its worker) end and its outcome show.
void wait_for(ClassifyPage* page) {
    while (page->is_busy()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    settle();
}

QDialog* find_dialog(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == title) {
            return dialog;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    match_expressions_without_jit();
    OrdvaleApplication app(argc, argv);
    configure_application(app);
    if (argc < 2) {
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    History::set_default_folder(out + QStringLiteral("/history"));
    // A watch list with a folder watched, one paused and some recent lines.
    WatchList watched;
    watched.folders.push_back({QDir::homePath() + QStringLiteral("/下载"), {}, 10});
    watched.folders.back().duplicates = DuplicateChoice::skip;
    watched.folders.push_back({QDir::homePath() + QStringLiteral("/桌面"),
                               QDir::homePath() + QStringLiteral("/整理"), 30, true});
    WatchedFolder replaced{QDir::homePath() + QStringLiteral("/移动硬盘"), {}, 30, true};
    replaced.pause_reason = FOLDER_REPLACED_TEXT;
    watched.folders.push_back(replaced);
    watched.folders.push_back({QStringLiteral("/usr/share"), {}, 30});  // refused: a system folder
    watched.activity = {
        QStringLiteral("12-17 14:06 报告 (1).pdf 与 文档/报告.pdf 内容相同，已跳过"),
        QStringLiteral("12-17 14:05 下载日志.log 整理后又被写入，已等它完成再整理"),
        QStringLiteral("12-17 14:05 下载日志.log → 文档/下载日志 (1).log"),
        QStringLiteral("12-17 14:02 季度报告.docx → 文档/季度报告.docx"),
        QStringLiteral("12-17 14:02 安装包.exe → 程序/安装包.exe"),
        QStringLiteral("12-16 13:58 ❌ 大文件.iso: 磁盘空间不足")};
    set_watch_file_path(out + QStringLiteral("/watch.json"));
    set_settings_path(out + QStringLiteral("/settings.ini"));
    if (!write_watch_file(out + QStringLiteral("/watch.json"), watched)) {
        return 1;
    }
    auto window = create_main_window();
    window->show();
    settle();
    window->grab().save(out + QStringLiteral("/start.png"));
    auto* page = window->page<ClassifyPage>();
    // SHOT_DUPLICATES=skip or folder: the scan looks for duplicates and the preview marks them.
    if (const auto choice = duplicate_choice_of_key(qEnvironmentVariable("SHOT_DUPLICATES"))) {
        page->duplicates_var->setCurrentIndex(static_cast<int>(*choice));
    }
    // SHOT_SIMILAR=skip or folder: the scan compares the photos too.
    if (const auto choice = similar_choice_of_key(qEnvironmentVariable("SHOT_SIMILAR"))) {
        page->similar_var->setCurrentIndex(static_cast<int>(*choice));
    }
    if (argc > 2) {
        page->source_entry->setText(QString::fromLocal8Bit(argv[2]));
        page->deep_scan_var->setChecked(true);
        // SHOT_ALBUMS=1: photos by month with their subfolders kept, and the choice between them.
        if (!qEnvironmentVariableIsEmpty("SHOT_ALBUMS")) {
            (void)window->rules.set_date_folders(QStringLiteral("图片"), DateFolders::year_month);
            page->keep_folders_var->setChecked(true);
        }
        page->scan_btn->click();
        wait_for(page);
    }
    settle();
    window->grab().save(out + QStringLiteral("/main.png"));
    if (argc > 2 && page->similar_btn->isVisible()) {
        page->similar_btn->click();
        wait_for(page);
        if (QDialog* similar = find_dialog(QStringLiteral("相似照片"))) {
            settle();
            similar->grab().save(out + QStringLiteral("/similar.png"));
            similar->close();
            settle();
        }
    }
    if (argc > 2 && page->plan_btn->isEnabled()) {
        page->plan_btn->click();
        wait_for(page);
        if (QDialog* plan = find_dialog(QStringLiteral("整理计划"))) {
            plan->grab().save(out + QStringLiteral("/plan.png"));
            plan->close();
            settle();
        }
    }
    if (argc > 3) {
        page->target_entry->setText(QString::fromLocal8Bit(argv[3]));
        // The question a move run asks before it starts, answered "取消"; the pictures go on with
        // a copy run, which does not ask.
        page->findChild<QRadioButton*>(QStringLiteral("move_radio"))->click();
        page->classify_btn->click();
        wait_for(page);  // the question's counts are made on the worker
        if (QDialog* ask = find_dialog(QStringLiteral("确认分类"))) {
            ask->grab().save(out + QStringLiteral("/move_confirm.png"));
            ask->findChild<QPushButton*>(QStringLiteral("cancel_btn"))->click();
            settle();
        }
        page->findChild<QRadioButton*>(QStringLiteral("copy_radio"))->click();
        settle();
        bool grabbed = false;
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (!grabbed && page->stop_btn->isVisible()) {
                grabbed = true;
                window->grab().save(out + QStringLiteral("/running.png"));
            }
        });
        poll->start(0);
        page->classify_btn->click();
        wait_for(page);
        poll->stop();
        settle();
        QDialog* result = find_dialog(QStringLiteral("分类结果"));
        if (result == nullptr) {  // the page refused the target: its message shows why
            window->grab().save(out + QStringLiteral("/refused.png"));
            return 0;
        }
        result->grab().save(out + QStringLiteral("/result.png"));
        if (auto* details = result->findChild<QScrollArea*>(QStringLiteral("details_list"))) {
            details->verticalScrollBar()->setValue(details->verticalScrollBar()->maximum());
            settle();
            result->grab().save(out + QStringLiteral("/result_end.png"));
        }
        if (auto* all = result->findChild<QPushButton*>(QStringLiteral("show_all_results_btn"))) {
            all->click();
            settle();
            if (QDialog* table = find_dialog(QStringLiteral("分类结果 - 全部"))) {
                table->grab().save(out + QStringLiteral("/result_all.png"));
                table->close();
            }
        }
        result->close();
        settle();
        // The run in the history, and its files.
        window->sidebar->_on_click(QStringLiteral("history"));
        HistoryPage* history = window->history_page();
        settle();
        history->run_table->selectRow(0);
        settle();
        window->grab().save(out + QStringLiteral("/history.png"));
        history->details_btn->click();
        // The details are read on the page's worker; their window opens when they are.
        QElapsedTimer waited;
        waited.start();
        QDialog* details = nullptr;
        while (details == nullptr && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog->isVisible() &&
                    dialog->windowTitle().startsWith(QStringLiteral("整理详情"))) {
                    details = dialog;
                }
            }
        }
        settle();
        if (details != nullptr) {
            details->grab().save(out + QStringLiteral("/history_details.png"));
            details->close();
        }
        window->sidebar->_on_click(QStringLiteral("classify"));
        settle();
        page->undo_btn->click();
        wait_for(page);  // the undo counts its files on the worker before it asks
        settle();
        QDialog* confirm = find_dialog(QStringLiteral("确认撤销"));
        confirm->grab().save(out + QStringLiteral("/undo_confirm.png"));
        confirm->findChild<QPushButton*>(QStringLiteral("confirm_btn"))->click();
        wait_for(page);
        settle();
        QDialog* undone = find_dialog(QStringLiteral("撤销结果"));
        undone->grab().save(out + QStringLiteral("/undo_result.png"));
        undone->close();
        settle();
        window->grab().save(out + QStringLiteral("/after_undo.png"));
    }
    window->_show_about_dialog();
    settle();
    find_dialog(QStringLiteral("关于我们"))->grab().save(out + QStringLiteral("/about.png"));
    find_dialog(QStringLiteral("关于我们"))->close();
    window->sidebar->_on_click(QStringLiteral("rules"));
    settle();
    window->grab().save(out + QStringLiteral("/rules.png"));
    auto* rules = window->page<RulesPage>();
    rules->_edit_rule(QStringLiteral("图片"),
                      (*window).rules.all_rules().at(QStringLiteral("图片")));
    settle();
    if (QDialog* dialog = find_dialog(QStringLiteral("编辑规则"))) {
        dialog->grab().save(out + QStringLiteral("/edit.png"));
        dialog->close();
        settle();
    }
    auto* conditions = rules->condition_section;
    if (argc > 2 && page->records_used) {
        // The condition rule's preview counts in the folder as it is now: scanned again.
        page->scan_btn->click();
        wait_for(page);
    }
    if (!(*window).rules.condition_rules().isEmpty()) {
        conditions->edit_rule(0);
    } else {
        conditions->add_rule();
    }
    settle();
    if (auto* preview = window->findChild<RulePreviewBox*>(QStringLiteral("rule_preview"))) {
        while (preview->pause->isActive() || WorkJob::active() > 0) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        settle();
    }
    if (auto* dialog = window->findChild<QDialog*>(QStringLiteral("edit_condition_dialog"))) {
        dialog->grab().save(out + QStringLiteral("/condition.png"));
        dialog->close();
        settle();
    }
    rules->_delete_category(QStringLiteral("音乐"));
    settle();
    find_dialog(QStringLiteral("确认删除"))->grab().save(out + QStringLiteral("/confirm.png"));
    find_dialog(QStringLiteral("确认删除"))
        ->findChild<QPushButton*>(QStringLiteral("confirm_btn"))
        ->click();
    settle();
    find_dialog(QStringLiteral("提示"))->grab().save(out + QStringLiteral("/notice.png"));
    find_dialog(QStringLiteral("提示"))->close();
    rules->tabview->setCurrentIndex(1);
    settle();
    window->grab().save(out + QStringLiteral("/deleted.png"));
    window->sidebar->_on_click(QStringLiteral("watch"));
    settle();
    window->grab().save(out + QStringLiteral("/watch.png"));
    // The guide, as F1 opens it, when the tool's build has it beside the tool.
    if (!guide_folder().isEmpty()) {
        QDialog* guide = show_guide(window.get());
        settle();
        guide->grab().save(out + QStringLiteral("/help.png"));
        guide->close();
        settle();
    }
    QMetaObject::invokeMethod(rules, [rules] {
        rules->_edit_rule(QStringLiteral("代码文件"), DEFAULT_RULES.at(QStringLiteral("代码文件")));
    });
    // exit, not quit: quit first asks the windows to close, and with folders watched the main
    // window goes to the tray instead.
    QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    return 0;
}
