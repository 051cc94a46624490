#include "gui/tables/result_dialog.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/app/screen_fit.h"
#include "gui/tables/plan_view.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"

#include "core/platform/size_text.h"

namespace {

constexpr int RESULT_DETAIL_LINES = 20;
// Room for the heading, the counters and at least eight lines of the list.
constexpr int RESULT_WINDOW_WIDTH = 560;
constexpr int RESULT_WINDOW_HEIGHT = 560;
constexpr int DETAIL_NAME_WIDTH = 220;   // pixels; a longer name is elided in its middle
constexpr int DETAIL_PLACE_WIDTH = 240;  // a longer destination is elided at its start

// The three counters, side by side, each in its own colour.
QWidget* make_result_counters(const ClassificationResult& result, int left_out,
                              const QStringList& words) {
    auto* counters = new QFrame();
    counters->setProperty("role", QStringLiteral("plain_panel"));
    auto* row = new QHBoxLayout(counters);
    row->setContentsMargins(0, 15, 0, 15);
    const struct {
        int value;
        QString name;
        const char* tone;
        const char* object;
    } cells[] = {{result.success_count, words.value(2), "success", "success_count"},
                 {result.fail_count, words.value(0), "danger", "fail_count"},
                 {result.skipped_count, words.value(1), "warning", "skipped_count"},
                 {left_out, QStringLiteral("排除"), "text_light", "left_out_count"}};
    for (const auto& cell : cells) {
        if (cell.value == 0 && std::string_view(cell.object) == "left_out_count") {
            continue;  // only a run the plan left files out of counts them
        }
        auto* group = new QVBoxLayout();
        auto* number =
            make_label(QString::number(cell.value), 24, true, QString::fromLatin1(cell.tone));
        number->setObjectName(QString::fromLatin1(cell.object));
        group->addWidget(number, 0, Qt::AlignHCenter);
        group->addWidget(make_label(cell.name, 12), 0, Qt::AlignHCenter);
        row->addLayout(group, 1);
    }
    return counters;
}

// folder: where a placed file went below the target (empty where the records do not say).
// metrics: the line's font, for names elided in their middle and destinations at their start
// (keeping the name the file has there); none for the whole text.
QString detail_text(const DetailEntry& detail, bool with_reasons, const QString& folder,
                    const QFontMetrics* metrics, const ResultWindowSpec& marks) {
    const auto elided = [&](const QString& name) {
        return metrics ? metrics->elidedText(name, Qt::ElideMiddle, DETAIL_NAME_WIDTH) : name;
    };
    // A destination keeps its end whole, the name the file has there; its folders give way,
    // from their start.
    const auto elided_place = [&](const QString& place) {
        const qsizetype cut = place.lastIndexOf(QLatin1Char('/'));
        if (!metrics || cut < 0) {
            return place;
        }
        const QString name = place.mid(cut);
        const int room = std::max(DETAIL_PLACE_WIDTH - metrics->horizontalAdvance(name),
                                  metrics->horizontalAdvance(QStringLiteral("…")));
        return metrics->elidedText(place.left(cut), Qt::ElideLeft, room) + name;
    };
    if (outcome_of(detail) == Outcome::success && detail.trashed) {
        return marks.success_mark + elided(detail.file) + QStringLiteral("：") + detail.message;
    }
    if (outcome_of(detail) == Outcome::success && !detail.placed_folder.isEmpty()) {
        // Put elsewhere than its category: the folder and name it went under.
        return marks.success_mark + elided(detail.file) + QStringLiteral(" → ") +
               elided_place(detail.placed_folder + QLatin1Char('/') +
                            (detail.placed_name.isEmpty() ? detail.file : detail.placed_name));
    }
    if (outcome_of(detail) == Outcome::success) {
        // Where it went: its folder, and the name it went under where that is another.
        QString where = folder;
        if (!detail.placed_name.isEmpty()) {
            where += (where.isEmpty() ? QString() : QStringLiteral("/")) + detail.placed_name;
        }
        return marks.success_mark + elided(detail.file) +
               (where.isEmpty() ? QString() : QStringLiteral(" → ") + elided_place(where));
    }
    if (!with_reasons) {
        return (outcome_of(detail) == Outcome::skipped ? QStringLiteral("\u26A0\uFE0F ")
                                                       : QStringLiteral("❌ ")) +
               elided(detail.file);
    }
    return (outcome_of(detail) == Outcome::skipped ? marks.skipped_mark : QStringLiteral("❌ ")) +
           elided(detail.file) + QStringLiteral(": ") + detail.message;
}

// The details the short list shows: failures first, then skipped files, then the others.
std::vector<const DetailEntry*> first_details(const QList<DetailEntry>& details) {
    std::vector<const DetailEntry*> shown;
    for (const Outcome wanted : {Outcome::fail, Outcome::skipped, Outcome::success}) {
        for (const DetailEntry& detail : details) {
            if (shown.size() == static_cast<size_t>(RESULT_DETAIL_LINES)) {
                return shown;
            }
            if (outcome_of(detail) == wanted) {
                shown.push_back(&detail);
            }
        }
    }
    return shown;
}

// The first details, one line each.
// left_out: rows the whole table adds (files the plan left out of the run).
QWidget* make_result_details(const QList<DetailEntry>& details, const ResultWindowSpec& options) {
    QVBoxLayout* rows = nullptr;
    QScrollArea* list = make_list(QStringLiteral("details_list"), &rows);
    list->setMinimumHeight(60);  // a smaller screen keeps the window inside it; the list scrolls
    const std::vector<const DetailEntry*> shown = first_details(details);
    QHash<QString, QString> folders;  // of the records shown, by path
    for (const DetailEntry* detail : shown) {
        folders.insert(detail->path, QString());
    }
    for (const FileItem& item : options.files) {
        if (const auto found = folders.find(item.path); found != folders.end()) {
            *found = item.target_folder;
        }
    }
    for (const DetailEntry* detail : shown) {
        auto* line = make_label(QString(), 11);
        const QFontMetrics metrics(line->font());
        line->setText(detail_text(*detail, options.with_reasons, folders.value(detail->path),
                                  &metrics, options));
        // The line whole (a reason or a destination may be long), and the file it is about.
        line->setToolTip(detail_text(*detail, true, folders.value(detail->path), nullptr, options) +
                         QLatin1Char('\n') + detail->path);
        line->setObjectName(QStringLiteral("detail_line"));
        append_row(rows, line, 0, 2, 2);
    }
    return list;
}

}  // namespace

QDialog* show_result_window(QWidget* opener, const ResultWindowSpec& options,
                            const ClassificationResult& result) {
    // A laptop screen at 150 % holds less: the window keeps inside it and its list scrolls.
    const QSize room = available_area(opener).marginsRemoved(FRAME_ALLOWANCE).size();
    const QSize fits = QSize(RESULT_WINDOW_WIDTH, RESULT_WINDOW_HEIGHT).boundedTo(room);
    QDialog* dialog =
        make_child_window(opener, {options.title, fits.width(), fits.height(), false, true});
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto* heading = make_label(options.heading, 20, true);
    heading->setObjectName(QStringLiteral("result_heading"));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(
        make_result_counters(result, static_cast<int>(options.left_out.size()), options.words));
    column->addSpacing(15);
    QString size_text_line =
        QStringLiteral("处理文件总大小: %1").arg(size_text(static_cast<double>(result.total_size)));
    if (!result.removed_folders.isEmpty()) {
        size_text_line +=
            QStringLiteral(" · 删除了 %1 个空文件夹").arg(result.removed_folders.size());
    }
    auto* size = make_label(size_text_line, 13);
    size->setObjectName(QStringLiteral("size_line"));
    column->addWidget(size, 0, Qt::AlignHCenter);
    column->addSpacing(15);
    if (result.details.isEmpty()) {
        column->addStretch(1);
    } else {
        column->addWidget(make_result_details(result.details, options), 1);
    }
    column->addSpacing(15);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    const qsizetype lines = result.details.size() + options.left_out.size();
    if (lines > RESULT_DETAIL_LINES) {
        auto* more = make_button(QStringLiteral("📋 查看全部结果"), 13, QString(), 160, 0);
        more->setObjectName(QStringLiteral("show_all_results_btn"));
        more->setToolTip(QStringLiteral("还有 %1 条").arg(lines - RESULT_DETAIL_LINES));
        QObject::connect(more, &QPushButton::clicked, dialog, [dialog, options, result] {
            std::vector<FileRow> rows =
                result_rows(result, options.target, options.files, options.words);
            append_left_out_rows(rows, options.left_out);
            show_results_window(dialog, options.title + QStringLiteral(" - 全部"), std::move(rows),
                                options.words);
        });
        buttons->addWidget(more);
        buttons->addSpacing(10);
    }
    if (options.open_target) {
        auto* open = make_button(QStringLiteral("📂 打开目标文件夹"), 13, QString(), 160, 0);
        open->setObjectName(QStringLiteral("open_target_btn"));
        QObject::connect(open, &QPushButton::clicked, dialog, options.open_target);
        buttons->addWidget(open);
        buttons->addSpacing(10);
    }
    auto* close = make_button(QStringLiteral("关闭"), 13, QString(), 120, 0);
    close->setObjectName(QStringLiteral("close_btn"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    buttons->addWidget(close);
    buttons->addStretch(1);
    column->addLayout(buttons);
    dialog->show();
    return dialog;
}
