// The sorting page's preview: the scanned files by category.
#include "gui/sort/classify_page.h"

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

#include "core/fs/file_ops.h"
#include "core/fs/record_paths.h"
#include "core/history/history.h"
#include "core/platform/console.h"
#include "core/platform/size_text.h"
#include "core/scan/scanner.h"
#include "core/similar/similar_search.h"
#include "gui/tables/plan_view.h"
#include "gui/tables/result_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/path_entry.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"
#include "gui/work/work_job.h"

#include "gui/sort/classify_page_parts.h"

QWidget* ClassifyPage::_create_results_area() {
    auto* area = make_group();
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    results_column = column;
    auto* header = new QHBoxLayout();
    result_title = make_label(QStringLiteral("扫描结果"), 14, true);
    result_title->setObjectName(QStringLiteral("result_title"));
    header->addWidget(result_title);
    header->addStretch(1);
    result_info = make_label(QString(), 12, false, QStringLiteral("text_light"));
    result_info->setObjectName(QStringLiteral("result_info"));
    header->addWidget(result_info);
    header->addSpacing(10);
    plan_btn = make_button(QStringLiteral("📋 查看全部"), 12, QString(), 110, 30);
    plan_btn->setObjectName(QStringLiteral("plan_btn"));
    plan_btn->setToolTip(
        QStringLiteral("查看每个文件将被整理到的位置，可以取消勾选不想整理的文件"));
    plan_btn->setEnabled(false);
    connect(plan_btn, &QPushButton::clicked, this, [this] { _show_plan(); });
    header->addWidget(plan_btn);
    similar_btn = make_button(QStringLiteral("📋 查看相似照片"), 12, QString(), 140, 30);
    similar_btn->setObjectName(QStringLiteral("similar_btn"));
    similar_btn->setToolTip(QStringLiteral("并排查看每组相似照片，选择保留哪一张"));
    similar_btn->hide();
    connect(similar_btn, &QPushButton::clicked, this, [this] { _show_similar(); });
    header->addWidget(similar_btn);
    column->addLayout(header);
    duplicates_info = make_label(QString(), 12, false, QStringLiteral("notice"));
    duplicates_info->setObjectName(QStringLiteral("duplicates_info"));
    duplicates_info->setAlignment(Qt::AlignRight);
    duplicates_info->hide();
    column->addWidget(duplicates_info);
    result_list = make_list(QStringLiteral("result_list"), &result_rows);
    result_list->setMinimumHeight(PREVIEW_MIN_HEIGHT);
    column->addWidget(result_list, 1);
    return area;
}

QString ClassifyPage::_scan_summary() const {
    QString summary = QStringLiteral("扫描完成，共找到 %1 个文件").arg(files.size());
    if (scan_report.left_alone > 0) {
        summary +=
            QStringLiteral("（%1 个隐藏、系统或未完成的文件将跳过）").arg(scan_report.left_alone);
    }
    if (scan_report.unreadable_folders > 0) {
        summary += QStringLiteral("，%1 个文件夹无法读取").arg(scan_report.unreadable_folders);
        // Named below, the first few: the rest would push the page past a small screen.
        constexpr qsizetype NAMED = 5;
        for (const UnreadableFolder& folder : scan_report.unreadable.mid(0, NAMED)) {
            summary += QLatin1Char('\n') + unreadable_folder_text(folder);
        }
        if (scan_report.unreadable_folders > NAMED) {
            summary += QStringLiteral("\n……另有 %1 个").arg(scan_report.unreadable_folders - NAMED);
        }
    }
    return summary;
}

QString ClassifyPage::_get_category_icon(const QString& category) {
    return category_icon(category);
}

QList<FileItem> ClassifyPage::included_files() const {
    if (left_out.isEmpty()) {
        return files;
    }
    QList<FileItem> included;
    included.reserve(files.size() - left_out.size());
    for (const FileItem& item : files) {
        if (!left_out.contains(item.path)) {
            included.append(item);
        }
    }
    return included;
}

// The plan is made on the worker (it looks at the target's names for the clash names); the
// table opens with it.
void ClassifyPage::_show_plan() {
    if (files.isEmpty() || busy_now) {
        return;
    }
    const QString folder = pasted_path(source_entry->text());
    const QString target = _run_target();
    const RunOptions options = _run_options();
    const bool could_sort = classify_btn->isEnabled();
    set_busy(true);
    _set_progress_text(QStringLiteral("正在生成整理计划..."));
    start_work(
        [this, records = files, target, options, left = left_out,
         started = scan_report.started_ns](WorkJob&) {
            PlanDone done;
            const SortSession sorting = session();
            done.rows = plan_rows(records, sorting.plan(records, SortTarget{target}, options),
                                  options.duplicates, left, sorting.decisions(records, started),
                                  options.similar);
            done.undoable = history.latest_run();
            return done;
        },
        [this, folder, could_sort](PlanDone done) {
            if (!_back_from_work(folder, done.undoable, could_sort)) {
                return;
            }
            std::function<void()> similar_sets;
            if (similar != SimilarChoice::off && preview.similar > 0) {
                similar_sets = [this] { _show_similar(); };
            }
            QDialog* plan = show_plan_window(
                this, std::move(done.rows), [this](const QSet<QString>& out) { _leave_out(out); },
                std::move(similar_sets));
            plan->setObjectName(QStringLiteral("plan_dialog"));
        });
}

bool ClassifyPage::_back_from_work(const QString& folder, const std::optional<RunSummary>& undoable,
                                   bool could_sort) {
    run_after_work = undoable;
    set_busy(false);
    classify_btn->setEnabled(could_sort);
    _set_progress_text(_scan_summary());
    return pasted_path(source_entry->text()) == folder && !files.isEmpty();
}

void ClassifyPage::_show_similar() {
    if (files.isEmpty() || busy_now) {
        return;
    }
    const QString folder = pasted_path(source_entry->text());
    const bool could_sort = classify_btn->isEnabled();
    set_busy(true);
    _set_progress_text(QStringLiteral("正在生成相似照片的缩略图..."));
    start_work(
        [this, records = files](WorkJob& work) {
            SimilarDone done;
            done.sets =
                similar_cards(records, [&work] { return work.stop_token().stop_requested(); });
            done.undoable = history.latest_run();
            return done;
        },
        [this, folder, could_sort](SimilarDone done) {
            if (!_back_from_work(folder, done.undoable, could_sort)) {
                return;
            }
            show_similar_window(this, std::move(done.sets), [this, folder](const QString& path) {
                if (pasted_path(source_entry->text()) != folder) {
                    return;  // the window shows another scan's photos
                }
                const auto found =
                    std::find_if(files.begin(), files.end(),
                                 [&path](const FileItem& item) { return item.path == path; });
                if (found != files.end() &&
                    keep_similar(files, static_cast<int>(found - files.begin()))) {
                    preview = make_preview(included_files());
                    _display_results();
                }
            });
        });
}

void ClassifyPage::_leave_out(const QSet<QString>& paths) {
    left_out = paths;
    left_out_ids.clear();
    left_out_folder = pasted_path(source_entry->text());
    for (const FileItem& item : files) {
        if (paths.contains(item.path)) {
            if (const std::optional<FileIdentity> id = file_identity(native_path_of(item))) {
                left_out_ids.insert({id->device, id->inode});
            }
        }
    }
    preview = make_preview(included_files());
    _display_results();
    // Records a run has used are not sorted again, whatever is left out of them.
    classify_btn->setEnabled(preview.sortable > 0 && !busy_now && !records_used);
}

void ClassifyPage::_display_results() {
    clear_rows(result_rows);
    plan_btn->setEnabled(!files.isEmpty());
    const bool duplicates_shown =
        duplicates != DuplicateChoice::sort_as_usual && preview.duplicates > 0;
    const bool similar_shown = similar != SimilarChoice::off && preview.similar > 0;
    QStringList found;
    if (duplicates_shown) {
        found.append(QStringLiteral("发现 %1 个重复文件（共 %2）")
                         .arg(preview.duplicates)
                         .arg(size_text(static_cast<double>(preview.duplicate_size))));
    }
    if (similar_shown) {
        found.append(QStringLiteral("%1 张相似照片").arg(preview.similar));
    }
    duplicates_info->setVisible(!found.isEmpty());
    similar_btn->setVisible(similar_shown);
    duplicates_info->setText(found.join(QStringLiteral("，")));
    if (preview.sortable == 0) {
        result_info->setText(QString());
        // A folder of folders scanned without them: the way to its files is the deep scan.
        const QString text =
            files.isEmpty() && empty_subfolders > 0
                ? QStringLiteral("此文件夹中没有文件，但有 %1 个子文件夹：勾选「深度扫描」后再扫描")
                      .arg(empty_subfolders)
                : QStringLiteral("未找到需要分类的文件");
        auto* empty = make_label(text, 14, false, QStringLiteral("text_light"));
        empty->setWordWrap(true);
        empty->setObjectName(QStringLiteral("empty_label"));
        empty->setAlignment(Qt::AlignCenter);
        append_row(result_rows, empty, 0, 20, 20);
        return;
    }
    set_style_property(result_info, "tone", QStringLiteral("text_light"));
    result_info->setText(
        QStringLiteral("共 %1 个文件 | 总大小: %2")
            .arg(preview.sortable)
            .arg(size_text(static_cast<double>(preview.total_size))) +
        (left_out.isEmpty() ? QString() : QStringLiteral("（已排除 %1 个）").arg(left_out.size())));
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
        line->setText(_file_line(item, QFontMetrics(line->font())));
        const bool duplicate =
            duplicates != DuplicateChoice::sort_as_usual && !item.duplicate_of().isEmpty();
        const bool looks_alike = !similar_reason(item, similar, duplicates).isEmpty();
        const QString destination = duplicate && duplicates == DuplicateChoice::folder
                                        ? DUPLICATES_FOLDER
                                    : looks_alike ? SIMILAR_FOLDER
                                                  : item.target_folder;
        QString tip = item.path;
        if ((duplicate && duplicates == DuplicateChoice::trash) ||
            (looks_alike && similar == SimilarChoice::trash)) {
            tip += QStringLiteral("\n→ ") + TO_TRASH_TEXT;
        } else if (!(duplicate && duplicates == DuplicateChoice::skip) &&
                   !(looks_alike && similar == SimilarChoice::skip)) {
            tip += QStringLiteral("\n→ ") +
                   QDir::toNativeSeparators(destination + QLatin1Char('/') + item.name);
        }
        if (duplicate) {
            tip += QStringLiteral("\n与 %1 内容相同")
                       .arg(kept_file_text(item.path, item.duplicate_of()));
        }
        if (const QString looks = similar_reason(item, similar, duplicates); !looks.isEmpty()) {
            tip += QLatin1Char('\n') + looks;
        }
        line->setToolTip(tip);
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

// A file's line: its name, and where it goes when that is more than its category's folder (a
// condition rule's folder, date folders, kept subfolders, the duplicates' folder); a duplicate
// the run skips says so.
QString ClassifyPage::_file_line(const FileItem& item, const QFontMetrics& metrics) const {
    QString text = QStringLiteral("    • ") +
                   metrics.elidedText(item.name, Qt::ElideMiddle, PREVIEW_NAME_WIDTH);
    const bool duplicate =
        duplicates != DuplicateChoice::sort_as_usual && !item.duplicate_of().isEmpty();
    if (duplicate && duplicates == DuplicateChoice::skip) {
        return text + QStringLiteral("  （重复，将跳过）");
    }
    if (duplicate && duplicates == DuplicateChoice::trash) {
        return text + QStringLiteral("  （重复，") + TO_TRASH_TEXT + QStringLiteral("）");
    }
    if (duplicate) {
        return text + QStringLiteral("  → ") + DUPLICATES_FOLDER;
    }
    if (!similar_reason(item, similar, duplicates).isEmpty()) {
        switch (similar) {
            case SimilarChoice::skip:
                return text + QStringLiteral("  （相似，将跳过）");
            case SimilarChoice::trash:
                return text + QStringLiteral("  （相似，") + TO_TRASH_TEXT + QStringLiteral("）");
            case SimilarChoice::off:
            case SimilarChoice::folder:
                break;
        }
        return text + QStringLiteral("  → ") + SIMILAR_FOLDER;
    }
    if (item.target_folder.contains(QLatin1Char('/'))) {
        text += QStringLiteral("  → ") +
                metrics.elidedText(QDir::toNativeSeparators(item.target_folder), Qt::ElideLeft,
                                   PREVIEW_NAME_WIDTH);
    }
    return text;
}

// After a run or an undo the preview shows the folder as it was before: it says so, and the scan
// button offers the look at it as it is now.
void ClassifyPage::_mark_preview_stale() {
    if (preview.categories.empty()) {
        return;
    }
    result_info->setText(QStringLiteral("已整理：重新扫描以查看当前内容"));
    set_style_property(result_info, "tone", QStringLiteral("warning"));
    scan_btn->setText(QStringLiteral("🔍 重新扫描"));
}

void ClassifyPage::_clear_results(bool keep_left_out) {
    release_on_worker(std::exchange(files, {}));
    records_used = false;
    empty_subfolders = 0;
    left_out.clear();
    if (!keep_left_out) {
        left_out_ids.clear();
        left_out_folder.clear();
    }
    plan_btn->setEnabled(false);
    duplicates_target.reset();
    similar_marked = false;
    preview = {};
    scan_report = {};
    clear_rows(result_rows);
    result_info->setText(QString());
    duplicates_info->hide();
    _set_progress(0.0);
    progress_label->setText(QString());
    set_style_property(progress_label, "tone", QStringLiteral("text"));
    classify_btn->setEnabled(false);
    classify_btn->setText(QStringLiteral("✅ 开始分类"));
    drop_label->setText(DEFAULT_DROP_TEXT);
    _fit_drop_zone();
}
