// "整理计划" and the tables of a run's files: the rows made from the engine's records, and the
// windows that show them.
#include "gui/tables/plan_view.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/app/settings.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"

namespace {

enum PlanGroup { will_sort, left_alone, duplicate };
enum ResultGroup { failed, skipped, succeeded };

QString folder_of(const QString& path) {
    QString folder = path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
#ifdef Q_OS_WIN
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    return folder;
}

// Where a detail says its file went (or goes), below target (relative to it when target is
// empty); made in one piece, as it is for every row of a large plan.
QString destination_of(const DetailEntry& detail, const FileItem* item, const QString& target) {
    const QString& folder = !detail.placed_folder.isEmpty() ? detail.placed_folder
                            : item != nullptr               ? item->target_folder
                                                            : detail.placed_folder;
    const QString& name = detail.placed_name.isEmpty() ? detail.file : detail.placed_name;
    QString path;
    path.reserve(target.size() + folder.size() + name.size() + 2);
    path.append(target);
    if (!folder.isEmpty()) {
        path.append(path.isEmpty() ? QString() : QStringLiteral("/")).append(folder);
    }
    path.append(path.isEmpty() ? QString() : QStringLiteral("/")).append(name);
#ifdef Q_OS_WIN
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    return path;
}

const QString PLAN_SIZE_KEY = QStringLiteral("plan/size");

// The plan opens at the size it had when last closed, at first at 80 % of the screen's available
// area (kept inside it), and remembers its size when closed.
// The plan's columns at their widths, the last one with room for a date and its source.
constexpr int PLAN_COLUMNS_WIDTH = 220 + 200 + 260 + 90 + 120 + 150 + 200;

void size_plan_window(QDialog* dialog) {
    const QScreen* screen = dialog->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 900, 600);
    QSize size = QSettings(settings_path(), QSettings::IniFormat).value(PLAN_SIZE_KEY).toSize();
    if (!size.isValid()) {
        size = available.size() * 0.8;
    }
    dialog->resize(size.boundedTo(available.size()));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        QSettings(settings_path(), QSettings::IniFormat).setValue(PLAN_SIZE_KEY, dialog->size());
    });
}

}  // namespace

std::vector<FileRow> plan_rows(const QList<FileItem>& files, const ClassificationResult& plan,
                               DuplicateChoice duplicates, const QSet<QString>& left_out,
                               const std::vector<Decided>& decided, SimilarChoice similar) {
    QHash<QString, const DetailEntry*> by_path;
    by_path.reserve(plan.details.size());
    for (const DetailEntry& detail : plan.details) {
        by_path.insert(detail.path, &detail);
    }
    std::vector<FileRow> rows;
    rows.reserve(static_cast<size_t>(files.size()));
    for (qsizetype at = 0; at < files.size(); ++at) {
        const FileItem& item = files[at];
        FileRow row{item.name, folder_of(item.path),
                    {},        item.size,
                    {},        will_sort,
                    item.path, left_out.isEmpty() || !left_out.contains(item.path)};
        const DetailEntry* detail = by_path.value(item.path);
        const bool repeated =
            duplicates != DuplicateChoice::sort_as_usual && !item.duplicate_of().isEmpty();
        const QString looks = similar_reason(item, similar, duplicates);
        if (detail == nullptr) {
            row.state = QStringLiteral("跳过");
            row.group = left_alone;
        } else if (outcome_of(*detail) == Outcome::success) {
            // Below the target: the folders it goes to and its final name.
            row.destination =
                detail->trashed ? detail->message : destination_of(*detail, &item, QString());
            row.state = repeated           ? QStringLiteral("重复")
                        : !looks.isEmpty() ? QStringLiteral("相似")
                                           : QStringLiteral("将整理");
            row.group = repeated || !looks.isEmpty() ? duplicate : will_sort;
        } else if (repeated) {
            row.destination = detail->message;
            row.state = QStringLiteral("重复，将跳过");
            row.group = duplicate;
        } else if (!looks.isEmpty() && similar == SimilarChoice::skip) {
            row.destination = detail->message;
            row.state = QStringLiteral("相似，将跳过");
            row.group = duplicate;
        } else {
            row.destination = detail->message;
            row.state = QStringLiteral("跳过：") + detail->message;
            row.group = left_alone;
        }
        if (static_cast<size_t>(at) < decided.size()) {
            const Decided& why = decided[static_cast<size_t>(at)];
            row.reason = repeated ? QStringLiteral("重复文件（与 %1 内容相同）")
                                        .arg(kept_file_text(item.path, item.duplicate_of()))
                         : !looks.isEmpty() ? looks
                                            : why.rule;
            if (why.date && !repeated && looks.isEmpty()) {
                row.date = QStringLiteral("%1（%2）")
                               .arg(why.date->date.toString(Qt::ISODate),
                                    text_of(DATE_SOURCES, why.date->source));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void append_left_out_rows(std::vector<FileRow>& rows, const QList<FileItem>& left_out) {
    for (const FileItem& item : left_out) {
        rows.push_back({item.name, folder_of(item.path), QStringLiteral("在整理计划中排除"), -1,
                        QStringLiteral("已排除"), skipped, item.path, true,
                        QStringLiteral("text_light")});
    }
}

std::vector<FileRow> result_rows(const ClassificationResult& result, const QString& target,
                                 const QList<FileItem>& files, const QStringList& words) {
    QHash<QString, const FileItem*> by_path;
    by_path.reserve(files.size());
    for (const FileItem& item : files) {
        by_path.insert(item.path, &item);
    }
    std::vector<FileRow> rows;
    rows.reserve(static_cast<size_t>(result.details.size()));
    for (const DetailEntry& detail : result.details) {
        FileRow row{detail.file, folder_of(detail.path), detail.message, -1, {}, succeeded,
                    detail.path};
        const Outcome outcome = outcome_of(detail);
        row.state = text_of(OUTCOMES, outcome);
        if (words.size() == 3) {
            row.state = words[outcome == Outcome::fail ? 0 : outcome == Outcome::skipped ? 1 : 2];
        }
        switch (outcome) {
            case Outcome::success:
                if (detail.trashed) {
                    row.destination = detail.message;  // where it came from, into the trash
                } else if (const FileItem* item = by_path.value(detail.path);
                           !target.isEmpty() &&
                           (item != nullptr || !detail.placed_folder.isEmpty())) {
                    row.destination = destination_of(detail, item, target);
                } else if (target.isEmpty() && !detail.placed_folder.isEmpty()) {
                    // An undo's file: the place it went back to.
                    row.destination = detail.placed_folder + QLatin1Char('/') + detail.file;
                }
                break;
            case Outcome::skipped:
                row.group = skipped;
                break;
            case Outcome::fail:
                row.group = failed;
                break;
        }
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FileRow& a, const FileRow& b) { return a.group < b.group; });
    return rows;
}

std::vector<FileRow> run_file_rows(const std::vector<RunFile>& files) {
    std::vector<FileRow> rows;
    rows.reserve(files.size());
    for (const RunFile& file : files) {
        const qsizetype slash = file.source.lastIndexOf(QLatin1Char('/'));
        FileRow row{file.source.mid(slash + 1),
                    folder_of(file.source),
                    QDir::toNativeSeparators(file.target),
                    -1,
                    {},
                    0,
                    file.source};
        // The states' order is the groups' order.
        row.group = static_cast<int>(file.state);
        row.state = file.reason.isEmpty()
                        ? RUN_FILE_GROUPS[row.group]
                        : QStringLiteral("%1：%2").arg(RUN_FILE_GROUPS[row.group], file.reason);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// Each row's state in the colour of its group, where the row has none of its own.
void give_tones(std::vector<FileRow>& rows, const QStringList& groups) {
    for (FileRow& row : rows) {
        if (row.tone.isEmpty()) {
            row.tone = group_tone(groups.value(row.group));
        }
    }
}

struct Table {
    FileTableModel* model;
    FileTableFilter* filter;
    QTableView* view;
};

// The table with its name filter above it, in the dialog's column.
Table add_table(QDialog* dialog, QVBoxLayout* column, QHBoxLayout* filters, QStringList headers,
                std::vector<FileRow> rows, bool checkable) {
    auto* model = new FileTableModel(dialog, std::move(headers), std::move(rows), checkable);
    auto* filter = new FileTableFilter(dialog);
    filter->setSourceModel(model);
    auto* name_filter = new QLineEdit();
    name_filter->setObjectName(QStringLiteral("filter_entry"));
    name_filter->setPlaceholderText(QStringLiteral("筛选文件名…"));
    name_filter->setClearButtonEnabled(true);
    set_font(name_filter, 12);
    QObject::connect(name_filter, &QLineEdit::textChanged, filter, &FileTableFilter::set_name_part);
    filters->insertWidget(0, name_filter, 1);
    column->addLayout(filters);
    column->addSpacing(8);
    auto* view = new QTableView();
    view->setObjectName(QStringLiteral("file_table"));
    view->setModel(filter);
    // Opened in the rows' own order: no sort until a header is clicked (sorting a hundred
    // thousand names by the locale would hold the window).
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Paths and names keep their end (the name a file will have); hover shows a cell whole.
    view->setTextElideMode(Qt::ElideLeft);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    set_font(view, 11);
    style_table(view);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(FileTableModel::name_column, 220);
    view->setColumnWidth(FileTableModel::folder_column, 200);
    view->setColumnWidth(FileTableModel::destination_column, 260);
    view->setColumnWidth(FileTableModel::size_column, 90);
    view->setColumnWidth(FileTableModel::state_column, 120);
    view->setColumnWidth(FileTableModel::reason_column, 150);
    // Where the window is narrower than the columns (a laptop's screen), why and when a file goes
    // come right after its name, before the paths that may be cut.
    if (model->columnCount() > FileTableModel::date_column &&
        dialog->width() < PLAN_COLUMNS_WIDTH) {
        QHeaderView* header = view->horizontalHeader();
        header->moveSection(header->visualIndex(FileTableModel::reason_column), 1);
        header->moveSection(header->visualIndex(FileTableModel::date_column), 2);
    }
    column->addWidget(view, 1);
    return {model, filter, view};
}

QPushButton* add_button(QHBoxLayout* row, const QString& text, const char* name,
                        const QString& role = QString()) {
    auto* button = make_button(text, 13, role, 100, 0);
    button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    return button;
}

// The source rows the filter shows.
std::vector<int> shown_rows(const Table& table) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(table.filter->rowCount()));
    for (int row = 0; row < table.filter->rowCount(); ++row) {
        rows.push_back(table.filter->mapToSource(table.filter->index(row, 0)).row());
    }
    return rows;
}

QDialog* make_table_window(QWidget* opener, const QString& title, QVBoxLayout** column) {
    QDialog* dialog = make_child_window(opener, {title, 900, 600, false, true});
    *column = new QVBoxLayout(dialog);
    (*column)->setContentsMargins(20, 20, 20, 20);
    (*column)->setSpacing(0);
    return dialog;
}

}  // namespace

QDialog* show_plan_window(QWidget* opener, std::vector<FileRow> rows,
                          std::function<void(const QSet<QString>& left_out)> on_ok,
                          std::function<void()> show_similar) {
    give_tones(rows, PLAN_GROUPS);
    QVBoxLayout* column = nullptr;
    QDialog* dialog = make_table_window(opener, QStringLiteral("整理计划"), &column);
    dialog->setObjectName(QStringLiteral("plan_dialog"));
    size_plan_window(dialog);
    auto* filters = new QHBoxLayout();
    filters->setSpacing(10);
    auto* select_all = add_button(filters, QStringLiteral("全选"), "select_all_btn");
    auto* select_none = add_button(filters, QStringLiteral("全不选"), "select_none_btn");
    const Table table =
        add_table(dialog, column, filters,
                  {QStringLiteral("文件"), QStringLiteral("所在文件夹"), QStringLiteral("目标位置"),
                   QStringLiteral("大小"), QStringLiteral("状态"), QStringLiteral("依据"),
                   QStringLiteral("日期")},
                  std::move(rows), true);
    QObject::connect(select_all, &QPushButton::clicked, dialog,
                     [table] { table.model->set_checked(shown_rows(table), true); });
    QObject::connect(select_none, &QPushButton::clicked, dialog,
                     [table] { table.model->set_checked(shown_rows(table), false); });
    column->addSpacing(10);
    auto* buttons = new QHBoxLayout();
    auto* count_label = make_label(QString(), 12, false, QStringLiteral("text_light"));
    count_label->setObjectName(QStringLiteral("count_label"));
    buttons->addWidget(count_label);
    // The counts of the rows shown, as they are ticked, unticked or filtered.
    // One pass over the rows themselves: a hundred thousand are counted in a millisecond, where
    // mapping each through the proxy took the window a tenth of a second per tick.
    const auto count_rows = [table, count_label] {
        int shown = 0;
        int sorted = 0;
        int left_out = 0;
        for (const FileRow& row : table.model->rows()) {
            if (!table.filter->accepts(row)) {
                continue;
            }
            ++shown;
            if (!row.checked) {
                ++left_out;
            } else if (row.group == will_sort ||
                       (row.group == duplicate && !row.destination.isEmpty() &&
                        (row.state == QStringLiteral("重复") ||
                         row.state == QStringLiteral("相似")))) {
                ++sorted;
            }
        }
        count_label->setText(QStringLiteral("共 %1 个 · 将整理 %2 · 已排除 %3")
                                 .arg(shown)
                                 .arg(sorted)
                                 .arg(left_out));
    };
    count_rows();
    // Once per tick, "全选"/"全不选" or filter change (after the filter has its new text): the
    // proxy's own row signals come once per range of rows and would count the rows many times.
    QObject::connect(table.model, &QAbstractItemModel::dataChanged, count_label, count_rows);
    if (auto* name_filter = dialog->findChild<QLineEdit*>(QStringLiteral("filter_entry"))) {
        QObject::connect(name_filter, &QLineEdit::textChanged, count_label, count_rows);
    }
    buttons->addStretch(1);
    if (show_similar) {
        // The sets side by side; a choice there changes the plan, so this one closes.
        auto* similar = add_button(buttons, QStringLiteral("📋 查看相似照片"), "plan_similar_btn");
        similar->setMinimumWidth(140);
        QObject::connect(similar, &QPushButton::clicked, dialog, [dialog, show_similar] {
            dialog->close();
            show_similar();
        });
    }
    auto* ok = add_button(buttons, QStringLiteral("确定"), "ok_btn", QStringLiteral("primary"));
    ok->setDefault(true);
    auto* cancel = add_button(buttons, QStringLiteral("取消"), "cancel_btn");
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, table, on_ok] {
        QSet<QString> left_out;
        for (const FileRow& row : table.model->rows()) {
            if (!row.checked) {
                left_out.insert(row.key);
            }
        }
        dialog->close();
        on_ok(left_out);
    });
    dialog->show();
    return dialog;
}

namespace {

// "全选" and the action's button below a results table: it acts on the rows chosen.
void add_row_action(QDialog* dialog, QHBoxLayout* buttons, const Table& table,
                    const RowAction& action) {
    table.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* select_all = add_button(buttons, QStringLiteral("全选"), "select_all_btn");
    QObject::connect(select_all, &QPushButton::clicked, table.view, &QTableView::selectAll);
    auto* act = make_button(action.text, 13, QString(), 100, 0);
    act->setObjectName(action.name);
    act->setEnabled(false);
    buttons->addWidget(act);
    QObject::connect(
        table.view->selectionModel(), &QItemSelectionModel::selectionChanged, act,
        [act, view = table.view] { act->setEnabled(view->selectionModel()->hasSelection()); });
    QObject::connect(act, &QPushButton::clicked, dialog, [table, work = action.act] {
        std::vector<int> chosen;
        for (const QModelIndex& index : table.view->selectionModel()->selectedRows()) {
            chosen.push_back(table.filter->mapToSource(index).row());
        }
        std::sort(chosen.begin(), chosen.end());
        work(chosen);
    });
}

}  // namespace

QDialog* show_results_window(QWidget* opener, const QString& title, std::vector<FileRow> rows,
                             const QStringList& groups, const RowAction& action) {
    give_tones(rows, groups);
    QVBoxLayout* column = nullptr;
    QDialog* dialog = make_table_window(opener, title, &column);
    dialog->setObjectName(QStringLiteral("results_table_dialog"));
    auto* filters = new QHBoxLayout();
    filters->setSpacing(10);
    auto* group_filter = new QComboBox();
    group_filter->setObjectName(QStringLiteral("group_filter"));
    group_filter->addItem(QStringLiteral("全部"), -1);
    for (int group = 0; group < groups.size(); ++group) {
        group_filter->addItem(groups[group], group);
    }
    set_font(group_filter, 12);
    filters->addWidget(group_filter);
    const Table table = add_table(dialog, column, filters,
                                  {QStringLiteral("文件"), QStringLiteral("所在文件夹"),
                                   QStringLiteral("目标位置或原因"), QStringLiteral("结果")},
                                  std::move(rows), false);
    QObject::connect(group_filter, &QComboBox::currentIndexChanged, dialog, [table, group_filter] {
        table.filter->set_group(group_filter->currentData().toInt());
    });
    column->addSpacing(10);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    if (action.act) {
        add_row_action(dialog, buttons, table, action);
    }
    buttons->addStretch(1);
    auto* close = add_button(buttons, QStringLiteral("关闭"), "close_btn");
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    column->addLayout(buttons);
    dialog->show();
    return dialog;
}
