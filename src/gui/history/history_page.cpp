#include "gui/history/history_page.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/history/history.h"
#include "gui/history/undo_question.h"
#include "gui/tables/plan_view.h"
#include "gui/tables/result_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"

HistoryPage::HistoryPage(QWidget* parent, History& history) : Page(parent), history(history) {
    setObjectName(QStringLiteral("history_page"));
    setProperty("role", QStringLiteral("page"));
    open_folder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    job = new WorkJob(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 15, 20, 15);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->addWidget(make_label(QStringLiteral("🕘 整理记录"), 22, true, QStringLiteral("text")));
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(6);
    column->addWidget(make_label(
        QStringLiteral(
            "每次整理都会记录下来，可以撤销其中任意一次：只有仍保持整理后状态的文件会被恢复"),
        12, false, QStringLiteral("text_light")));
    column->addSpacing(12);

    run_table = new QTableWidget(0, 6);
    run_table->setObjectName(QStringLiteral("run_table"));
    run_table->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("时间"),
                                          QStringLiteral("方式"), QStringLiteral("文件夹 → 目标"),
                                          QStringLiteral("文件数"), QStringLiteral("状态")});
    run_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    run_table->setSelectionMode(QAbstractItemView::SingleSelection);
    run_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    run_table->setTextElideMode(Qt::ElideMiddle);
    run_table->setWordWrap(false);
    run_table->verticalHeader()->hide();
    run_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    run_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    set_font(run_table, 12);
    style_table(run_table);
    connect(run_table, &QTableWidget::itemSelectionChanged, this, [this] { _update_buttons(); });
    connect(run_table, &QTableWidget::cellDoubleClicked, this, [this] { _show_details(); });
    column->addWidget(run_table, 1);
    column->addSpacing(10);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(10);
    history_info = make_label(QString(), 12, false, QStringLiteral("text_light"));
    history_info->setObjectName(QStringLiteral("history_info"));
    actions->addWidget(history_info, 1);
    undo_selected_btn =
        make_button(QStringLiteral("↩️ 撤销所选"), 13, QStringLiteral("warning"), 130, 40);
    undo_selected_btn->setObjectName(QStringLiteral("undo_selected_btn"));
    open_folder_btn = make_button(QStringLiteral("📂 打开文件夹"), 13, QString(), 130, 40);
    open_folder_btn->setObjectName(QStringLiteral("open_folder_btn"));
    details_btn = make_button(QStringLiteral("📋 查看详情"), 13, QString(), 130, 40);
    details_btn->setObjectName(QStringLiteral("details_btn"));
    for (QPushButton* button : {undo_selected_btn, open_folder_btn, details_btn}) {
        actions->addWidget(button);
    }
    column->addLayout(actions);
    connect(undo_selected_btn, &QPushButton::clicked, this, [this] {
        if (const std::optional<RunSummary> run = selected()) {
            _confirm_undo(run->id);
        }
    });
    connect(open_folder_btn, &QPushButton::clicked, this, [this] {
        if (const std::optional<RunSummary> run = selected()) {
            open_folder(run->target_dir);
        }
    });
    connect(details_btn, &QPushButton::clicked, this, [this] { _show_details(); });
    _update_buttons();
}

void HistoryPage::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    refresh();
}

void HistoryPage::end_work() {
    job->request_stop();
    job->wait();
}

HistoryPage::~HistoryPage() {
    // The work uses the window's history, which goes before the job (a child) would wait for it.
    end_work();
}

void HistoryPage::_start(const QString& text, std::function<HistoryDone(WorkJob&)> work,
                         std::function<void(const HistoryDone&)> done) {
    const bool started = job->run_then(
        this, std::move(work),
        [this, done](Result<HistoryDone> result) { _work_done(std::move(result), done); });
    if (!started) {  // one piece of work at a time (an answer given while a list was read)
        history_info->setText(QStringLiteral("请等待当前操作完成后再试"));
        return;
    }
    history_info->setText(text);
    _update_buttons();  // at rest while the work goes on
}

void HistoryPage::_work_done(Result<HistoryDone> result,
                             const std::function<void(const HistoryDone&)>& done) {
    HistoryDone value;
    // The chosen run stays chosen where the list changed around it (a new run came).
    const std::optional<RunSummary> chosen = selected();
    if (result) {
        value = std::move(*result);
        runs = std::move(value.runs);
    } else {
        value.error = result.error();  // the work gave up before it read the runs: the table stays
    }
    _show_runs(chosen ? chosen->journal : QString());
    const bool undone = std::exchange(undoing, false);
    done(value);
    if (undone) {
        Q_EMIT work_ended();
    }
}

void HistoryPage::refresh() {
    if (job->running()) {
        return;  // every piece of work reads the runs again at its end
    }
    _start(
        QStringLiteral("正在读取整理记录..."),
        [this](WorkJob&) {
            HistoryDone done;
            done.runs = history.all_runs();
            return done;
        },
        [this](const HistoryDone& done) {
            history_info->setText(done.error.isEmpty()
                                      ? QStringLiteral("共 %1 次整理").arg(runs.size())
                                      : QStringLiteral("无法读取整理记录: %1").arg(done.error));
        });
}

void HistoryPage::_show_runs(const QString& selected_journal) {
    const QSignalBlocker quiet(run_table);  // the selection is set once, below
    run_table->clearSelection();
    run_table->setRowCount(static_cast<int>(runs.size()));
    for (int row = 0; row < static_cast<int>(runs.size()); ++row) {
        const RunSummary& run = runs[static_cast<size_t>(row)];
        const QString folders = QStringLiteral("%1 → %2").arg(
            QDir::toNativeSeparators(run.source_dir), QDir::toNativeSeparators(run.target_dir));
        QStringList cells = {
            run_number_text(run.id),
            run_time(run),
            run_kind_text(run.kind) + QStringLiteral(" · ") + run_operation_text(run),
            folders,
            QString::number(run.placed_count),
            run_state_text(run.state)};
        if (run.removed_folders > 0) {
            cells[4] += QStringLiteral("（删除了 %1 个空文件夹）").arg(run.removed_folders);
        }
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 3) {
                item->setToolTip(folders);
            }
            if (column == cells.size() - 1 && !group_tone(cells[column]).isEmpty()) {
                item->setForeground(tone_colour(group_tone(cells[column])));
            }
            run_table->setItem(row, column, item);
        }
        if (!selected_journal.isEmpty() && run.journal == selected_journal) {
            run_table->selectRow(row);
        }
    }
    _update_buttons();
}

std::optional<RunSummary> HistoryPage::selected() const {
    const QList<QTableWidgetSelectionRange> ranges = run_table->selectedRanges();
    if (ranges.isEmpty() || ranges.first().topRow() >= static_cast<int>(runs.size())) {
        return std::nullopt;
    }
    return runs[static_cast<size_t>(ranges.first().topRow())];
}

void HistoryPage::_update_buttons() {
    const std::optional<RunSummary> run = job->running() ? std::nullopt : selected();
    undo_selected_btn->setEnabled(
        run && (run->state == RunState::undoable || run->state == RunState::partly_undone));
    open_folder_btn->setEnabled(run.has_value());
    details_btn->setEnabled(run && run->state != RunState::in_progress);
}

void HistoryPage::_confirm_undo(int id, const QStringList& files) {
    _start(
        QStringLiteral("正在统计可撤销的文件..."),
        [this, id, files](WorkJob&) {
            HistoryDone done;
            Result<UndoPlan> plan = history.plan_undo(id, files);
            if (plan) {
                done.plan = std::move(*plan);
            } else {
                done.error = plan.error();
            }
            done.runs = history.all_runs();
            return done;
        },
        [this, id, files](const HistoryDone& done) {
            if (!done.plan) {
                // The run changed since the list was read (undone elsewhere, still going).
                history_info->setText(QStringLiteral("无法撤销: %1").arg(done.error));
                return;
            }
            history_info->setText(QStringLiteral("共 %1 次整理").arg(runs.size()));
            ask_undo(this, *done.plan,
                     [this, id, files](const std::vector<int>& later) { _undo(id, later, files); });
        });
}

void HistoryPage::_undo(int id, const std::vector<int>& later, const QStringList& files) {
    undoing = !job->running();  // a refused start leaves the page as it was
    _start(
        QStringLiteral("撤销中..."),
        [this, id, later, files](WorkJob& work) {
            HistoryDone done;
            Result<std::vector<UndoneRun>> undone = history.undo_run(
                id, later,
                [&work](int current, int total, const QString&) {
                    work.report(current, total, {}, current == total);
                },
                work.should_stop(), files);
            if (undone) {
                done.undone = std::move(*undone);
            } else {
                done.error = undone.error();
            }
            done.runs = history.all_runs();
            done.undoable = history.latest_run();
            return done;
        },
        [this, id](const HistoryDone& done) {
            Q_EMIT runs_changed(done.undoable);
            if (!done.undone) {
                history_info->setText(QStringLiteral("无法撤销: %1").arg(done.error));
                return;
            }
            const UndoShown shown = undo_shown(*done.undone, id);
            history_info->setText(shown.line);
            QDialog* dialog = show_result_window(this, shown.window(), shown.result);
            dialog->setObjectName(QStringLiteral("undo_result_dialog"));
        });
}

void HistoryPage::_show_details() {
    const std::optional<RunSummary> run = selected();
    if (!run || run->state == RunState::in_progress) {
        return;
    }
    _start(
        QStringLiteral("正在读取整理详情..."),
        [this, journal = run->journal](WorkJob&) {
            HistoryDone done;
            Result<std::vector<RunFile>> files = history.run_files(journal);
            if (files) {
                done.files = std::move(*files);
            } else {
                done.error = files.error();
            }
            done.runs = history.all_runs();
            return done;
        },
        [this, run = *run](const HistoryDone& done) {
            if (!done.files) {
                history_info->setText(QStringLiteral("无法读取整理详情: %1").arg(done.error));
                return;
            }
            history_info->setText(QStringLiteral("共 %1 次整理").arg(runs.size()));
            // Chosen files go back as the run placed them: each row's target.
            QStringList placed;
            for (const RunFile& file : *done.files) {
                placed.append(file.target);
            }
            const RowAction undo_chosen{QStringLiteral("↩️ 撤销所选文件"),
                                        QStringLiteral("undo_chosen_btn"),
                                        [this, id = run.id, placed](const std::vector<int>& rows) {
                                            QStringList files;
                                            for (const int row : rows) {
                                                files.append(placed.value(row));
                                            }
                                            _confirm_undo(id, files);
                                        }};
            const bool undoable =
                run.state == RunState::undoable || run.state == RunState::partly_undone;
            show_results_window(
                this,
                QStringLiteral("整理详情 - %1 %2").arg(run_number_text(run.id), run_time(run)),
                run_file_rows(*done.files), RUN_FILE_GROUPS, undoable ? undo_chosen : RowAction{});
        });
}
