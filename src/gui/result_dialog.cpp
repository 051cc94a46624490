#include "result_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "dialogs.h"
#include "theme.h"

namespace {

constexpr int RESULT_DETAIL_LINES = 20;

// The three counters, side by side, each in its own colour.
QWidget* make_result_counters(const ClassificationResult& result) {
    auto* counters = new QFrame();
    counters->setProperty("role", QStringLiteral("plain_panel"));
    auto* row = new QHBoxLayout(counters);
    row->setContentsMargins(0, 15, 0, 15);
    const struct {
        int value;
        const char* name;
        const char* tone;
        const char* object;
    } cells[] = {{result.success_count, "成功", "success", "success_count"},
                 {result.fail_count, "失败", "danger", "fail_count"},
                 {result.skipped_count, "跳过", "warning", "skipped_count"}};
    for (const auto& cell : cells) {
        auto* group = new QVBoxLayout();
        auto* number =
            make_label(QString::number(cell.value), 24, true, QString::fromLatin1(cell.tone));
        number->setObjectName(QString::fromLatin1(cell.object));
        group->addWidget(number, 0, Qt::AlignHCenter);
        group->addWidget(make_label(QString::fromUtf8(cell.name), 12), 0, Qt::AlignHCenter);
        row->addLayout(group, 1);
    }
    return counters;
}

QString detail_text(const DetailEntry& detail, bool with_reasons) {
    if (detail.status == QStringLiteral("success")) {
        return QStringLiteral("✅ ") + detail.file;
    }
    if (!with_reasons) {
        return (detail.status == QStringLiteral("skipped") ? QStringLiteral("\u26A0\uFE0F ")
                                                           : QStringLiteral("❌ ")) +
               detail.file;
    }
    return (detail.status == QStringLiteral("skipped") ? QStringLiteral("⏭️ ")
                                                       : QStringLiteral("❌ ")) +
           detail.file + QStringLiteral(": ") + detail.message;
}

// The first details, one line each.
QWidget* make_result_details(const QList<DetailEntry>& details, bool with_reasons) {
    QVBoxLayout* rows = nullptr;
    QScrollArea* list = make_list(QStringLiteral("details_list"), &rows);
    list->setMinimumHeight(60);  // the 400-pixel window keeps its size; the list scrolls
    for (const DetailEntry& detail : details.mid(0, RESULT_DETAIL_LINES)) {
        auto* line = make_label(detail_text(detail, with_reasons), 11);
        line->setObjectName(QStringLiteral("detail_line"));
        append_row(rows, line, 0, 2, 2);
    }
    return list;
}

}  // namespace

QDialog* show_result_window(QWidget* opener, const ResultWindowSpec& options,
                            const ClassificationResult& result) {
    QDialog* dialog = make_child_window(opener, {options.title, 500, 400, false, false, true});
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto* heading = make_label(options.heading, 20, true);
    heading->setObjectName(QStringLiteral("result_heading"));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(make_result_counters(result));
    column->addSpacing(15);
    auto* size =
        make_label(QStringLiteral("处理文件总大小: %1")
                       .arg(FileClassifier::format_size(static_cast<double>(result.total_size))),
                   13);
    size->setObjectName(QStringLiteral("size_line"));
    column->addWidget(size, 0, Qt::AlignHCenter);
    column->addSpacing(15);
    if (result.details.isEmpty()) {
        column->addStretch(1);
    } else {
        column->addWidget(make_result_details(result.details, options.with_reasons), 1);
    }
    column->addSpacing(15);
    auto* close = make_button(QStringLiteral("关闭"), 13, QString(), 120, 0);
    close->setObjectName(QStringLiteral("close_btn"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignHCenter);
    dialog->show();
    return dialog;
}
