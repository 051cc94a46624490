// The sorting page's preview: the scanned files by category.
#include "classify_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>

#include "core/history/history.h"
#include "core/platform/console.h"
#include "dialogs.h"
#include "path_entry.h"
#include "result_dialog.h"
#include "theme.h"
#include "ui_config.h"

#include "classify_page_parts.h"

QWidget* ClassifyPage::_create_results_area() {
    auto* area = make_group();
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    result_title = make_label(QStringLiteral("扫描结果"), 14, true);
    result_title->setObjectName(QStringLiteral("result_title"));
    header->addWidget(result_title);
    header->addStretch(1);
    result_info = make_label(QString(), 12, false, QStringLiteral("text_light"));
    result_info->setObjectName(QStringLiteral("result_info"));
    header->addWidget(result_info);
    column->addLayout(header);
    result_list = make_list(QStringLiteral("result_list"), &result_rows);
    result_list->setMinimumHeight(100);
    column->addWidget(result_list, 1);
    return area;
}

QString ClassifyPage::_scan_summary() const {
    QString summary = QStringLiteral("扫描完成，共找到 %1 个文件").arg(files.size());
    if (scan_report.left_alone > 0) {
        summary += QStringLiteral("（%1 个系统或未完成文件将跳过）").arg(scan_report.left_alone);
    }
    if (scan_report.unreadable_folders > 0) {
        summary += QStringLiteral("，%1 个文件夹无法读取").arg(scan_report.unreadable_folders);
    }
    return summary;
}

QString ClassifyPage::_get_category_icon(const QString& category) {
    return category_icon(category);
}

void ClassifyPage::_display_results() {
    clear_rows(result_rows);
    if (preview.sortable == 0) {
        result_info->setText(QString());
        auto* empty = make_label(QStringLiteral("未找到需要分类的文件"), 14, false,
                                 QStringLiteral("text_light"));
        empty->setObjectName(QStringLiteral("empty_label"));
        empty->setAlignment(Qt::AlignCenter);
        append_row(result_rows, empty, 0, 20, 20);
        return;
    }
    result_info->setText(
        QStringLiteral("共 %1 个文件 | 总大小: %2")
            .arg(preview.sortable)
            .arg(FileClassifier::format_size(static_cast<double>(preview.total_size))));
    for (const Preview::Category& category : preview.categories) {
        append_row(result_rows, _create_category_box(category), 5, 5, 5);
    }
}

QWidget* ClassifyPage::_create_category_box(const Preview::Category& category) {
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("category_box"));
    box->setProperty("role", QStringLiteral("box"));
    box->setProperty("category", category.name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    auto* name = make_label(_get_category_icon(category.name) + category.name, 14, true);
    name->setObjectName(QStringLiteral("category_name"));
    header->addWidget(name);
    header->addStretch(1);
    auto* number = make_label(QStringLiteral("%1 个文件").arg(category.count), 12, false,
                              QStringLiteral("text_light"));
    number->setObjectName(QStringLiteral("category_count"));
    header->addWidget(number);
    column->addLayout(header);
    for (const FileItem& item : category.first) {
        auto* line = make_label(QString(), 11, false, QStringLiteral("text_light"));
        const QFontMetrics metrics(line->font());
        QString text = QStringLiteral("    • ") +
                       metrics.elidedText(item.name, Qt::ElideMiddle, PREVIEW_NAME_WIDTH);
        // A destination below the category's own folder (a condition rule's, date folders, kept
        // subfolders) is said on the line; every destination on hover.
        if (item.target_folder.contains(QLatin1Char('/'))) {
            text += QStringLiteral("  → ") +
                    metrics.elidedText(QDir::toNativeSeparators(item.target_folder),
                                       Qt::ElideMiddle, PREVIEW_NAME_WIDTH);
        }
        line->setText(text);
        line->setToolTip(
            item.path + QStringLiteral("\n→ ") +
            QDir::toNativeSeparators(item.target_folder + QLatin1Char('/') + item.name));
        line->setObjectName(QStringLiteral("file_line"));
        column->addWidget(line);
    }
    if (category.count > PREVIEW_LINES) {
        auto* more =
            make_label(QStringLiteral("    ... 还有 %1 个文件").arg(category.count - PREVIEW_LINES),
                       11, false, QStringLiteral("text_light"));
        more->setObjectName(QStringLiteral("more_line"));
        column->addWidget(more);
    }
    return box;
}

void ClassifyPage::_clear_results() {
    files.clear();
    preview = {};
    scan_report = {};
    clear_rows(result_rows);
    result_info->setText(QString());
    _set_progress(0.0);
    progress_label->setText(QString());
    set_style_property(progress_label, "tone", QStringLiteral("text"));
    classify_btn->setEnabled(false);
    classify_btn->setText(QStringLiteral("✅ 开始分类"));
    drop_label->setText(DEFAULT_DROP_TEXT);
}
