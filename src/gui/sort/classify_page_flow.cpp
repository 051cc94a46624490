// The sorting page's work: scan, run and undo on the worker, and what the window does with their
// results.
#include "gui/sort/classify_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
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
#include "core/sort/run_folders.h"
#include "gui/history/history_page.h"
#include "gui/history/undo_question.h"
#include "gui/tables/result_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/path_entry.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"
#include "gui/work/work_job.h"

#include "gui/sort/classify_page_parts.h"

namespace {

// The subfolders of a folder, counted up to a bound (a number to tell the user, not a scan).
int count_subfolders(const QString& folder) {
    constexpr int SUBFOLDERS_COUNTED = 100000;
    QDirIterator entries(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    int count = 0;
    while (count < SUBFOLDERS_COUNTED && entries.hasNext()) {
        entries.next();
        ++count;
    }
    return count;
}

// Whether any rule in force renames the files it takes.
bool renames_possible(const RuleStore& rules) {
    for (const ConditionRule& rule : rules.condition_rules()) {
        if (!rule.rename.isEmpty()) {
            return true;
        }
    }
    const RuleMap all = rules.all_rules();
    return std::any_of(all.begin(), all.end(), [&rules](const auto& entry) {
        return !rules.rename_template(entry.first).isEmpty();
    });
}

// The progress of a search for duplicates, in the words of the bar below the preview.
ScanProgress duplicates_progress(WorkJob& work) {
    return [&work](int current, int total) {
        work.report(current, total,
                    QStringLiteral("正在查找重复文件... %1/%2").arg(current).arg(total),
                    current == total);
    };
}

// Looks, on the worker, for what a run's choices need that the records lack: duplicates
// (against the target, keeping as kept says), then similar photos; stopped when either was.
StepEnd find_marks(const SortSession& session, QList<FileItem>& records, const QString& target,
                   bool duplicates, const KeepChoice& kept, bool similar, Similarity level,
                   WorkJob& work) {
    if (duplicates &&
        session.find_duplicates(records, SortTarget{target}, work.stop_token(),
                                duplicates_progress(work), kept) == StepEnd::stopped) {
        return StepEnd::stopped;
    }
    if (!similar) {
        return StepEnd::done;
    }
    return session.find_similar(records, level, work.stop_token(), [&work](int current, int total) {
        work.report(current, total,
                    QStringLiteral("正在比较 %1 张照片… %2/%1").arg(total).arg(current),
                    current == total);
    });
}

}  // namespace

void ClassifyPage::_work_started(bool started) {
    if (started) {
        run_after_work.reset();
        return;
    }
    // Other work runs (an answer given while it went on): this one is not done, and says so; the
    // page stays busy until that work ends.
    _show_message(QStringLiteral("请等待当前操作完成后再试"), QStringLiteral("error"));
}

namespace {

// The paths of the records whose files (by identity) are among ids; nothing looked at without ids.
QSet<QString> files_among(const QList<FileItem>& files,
                          const std::set<std::pair<quint64, quint64>>& ids) {
    QSet<QString> found;
    if (ids.empty()) {
        return found;
    }
    for (const FileItem& item : files) {
        const std::optional<FileIdentity> id = file_identity(native_path_of(item));
        if (id && ids.count({id->device, id->inode}) > 0) {
            found.insert(item.path);
        }
    }
    return found;
}

QList<FileItem> without(const QList<FileItem>& files, const QSet<QString>& left_out) {
    QList<FileItem> kept;
    kept.reserve(files.size());
    for (const FileItem& item : files) {
        if (!left_out.contains(item.path)) {
            kept.append(item);
        }
    }
    return kept;
}

}  // namespace

void ClassifyPage::_scan_files() {
    const QString folder = pasted_path(source_entry->text());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        _clear_results();
        _show_message(folder.isEmpty() ? QStringLiteral("请先选择要扫描的文件夹")
                                       : QStringLiteral("选择的路径不是有效的文件夹"),
                      QStringLiteral("error"));
        return;
    }
    if (const Result<void> allowed = check_run_source(folder); !allowed) {
        _clear_results();
        _show_message(allowed.error(), QStringLiteral("error"));
        return;
    }
    // The records of the last scan go with the worker, which gives them back before it scans:
    // freed beside the scan on another thread, a million held it up by a fifth.
    QList<FileItem> previous = std::exchange(files, {});
    const bool same_folder = folder == left_out_folder;
    _clear_results(same_folder);
    const std::set<std::pair<quint64, quint64>> leave_out =
        same_folder ? left_out_ids : std::set<std::pair<quint64, quint64>>{};
    set_busy(true);
    scan_btn->setText(QStringLiteral("扫描中..."));
    _set_progress_text(QStringLiteral("正在扫描文件..."));
    const ScanOptions options{deep_scan, deep_scan && keep_folders, _run_target(), albums};
    // Duplicates are looked for with the scan only where the choice does something with them.
    const std::optional<QString> duplicates_against = duplicates == DuplicateChoice::sort_as_usual
                                                          ? std::nullopt
                                                          : std::optional<QString>(_run_target());
    const bool with_similar = similar != SimilarChoice::off;
    start_work(
        [this, folder, options, duplicates_against, leave_out, kept = keep, with_similar,
         level = similarity, previous = std::move(previous)](WorkJob& work) mutable {
            previous = {};
            ScanDone done;
            done.keep_folders = options.keep_folders;
            Scanned scanned = session().scan(
                folder, options, work.stop_token(),
                [&work](int current, int total) {
                    work.report(current, total,
                                QStringLiteral("正在扫描... %1/%2").arg(current).arg(total),
                                current == total);
                },
                [&work](int unknown) {
                    work.report(0, 0, QStringLiteral("正在识别 %1 个未知类型的文件…").arg(unknown),
                                true);
                },
                [&work](int count) {
                    work.report(0, 0, QStringLiteral("正在读取 %1 个文件的内容…").arg(count), true);
                });
            done.files = std::move(scanned.files);
            done.report = scanned.report;
            done.stopped = scanned.stopped;
            if (done.files.isEmpty() && !options.deep && !done.stopped) {
                done.subfolders = count_subfolders(folder);
            }
            if ((duplicates_against || with_similar) && !done.stopped &&
                done.report.error.isEmpty()) {
                done.stopped =
                    find_marks(session(), done.files, duplicates_against.value_or(QString()),
                               duplicates_against.has_value(), kept, with_similar, level,
                               work) == StepEnd::stopped;
                done.duplicates_target = duplicates_against;
                done.similar_marked = with_similar;
            }
            done.left_out = files_among(done.files, leave_out);
            done.preview = make_preview(
                done.left_out.isEmpty() ? done.files : without(done.files, done.left_out));
            // Reading the history can take a while after a large run: the worker does it.
            done.undoable = history.latest_run();
            return done;
        },
        [this, folder](ScanDone done) { _scan_done(folder, std::move(done)); });
}

void ClassifyPage::_scan_done(const QString& folder, ScanDone done) {
    run_after_work = done.undoable;
    set_busy(false);
    if (pasted_path(source_entry->text()) != folder) {
        release_on_worker(std::move(done.files));
        _clear_results();  // another folder was chosen meanwhile: this preview is not its own
        return;
    }
    if (done.stopped) {
        release_on_worker(std::move(done.files));
        _clear_results(/*keep_left_out=*/true);
        _set_progress_text(QStringLiteral("扫描已停止"));
        return;
    }
    scan_report = done.report;
    if (!scan_report.error.isEmpty()) {
        _show_message(QStringLiteral("无法读取文件夹: %1").arg(scan_report.error),
                      QStringLiteral("error"));
        return;
    }
    release_on_worker(std::exchange(files, std::move(done.files)));
    left_out = std::move(done.left_out);
    keep_folders_used = done.keep_folders;
    duplicates_target = done.duplicates_target;
    similar_marked = done.similar_marked;
    preview = std::move(done.preview);
    preview_rules = rules.generation();
    empty_subfolders = done.subfolders;
    _display_results();
    _set_progress_text(_scan_summary());
    _set_progress(1.0);
    const bool sortable = preview.sortable > 0;
    classify_btn->setEnabled(sortable);
    if (sortable) {
        classify_btn->setFocus();  // the next step, for keyboard users
    }
}

void ClassifyPage::_find_marks(bool with_duplicates, bool with_similar) {
    const QString folder = pasted_path(source_entry->text());
    set_busy(true);
    _set_progress(0.0);
    _set_progress_text(with_duplicates ? QStringLiteral("正在查找重复文件...")
                                       : QStringLiteral("正在比较照片..."));
    QList<FileItem> records = files;
    const QString target = _run_target();
    ScanDone done;
    done.report = scan_report;
    done.keep_folders = keep_folders_used;
    start_work(
        [this, records = std::move(records), target, kept = keep, with_duplicates, with_similar,
         level = similarity, done = std::move(done)](WorkJob& work) mutable {
            done.files = std::move(records);
            done.stopped = find_marks(session(), done.files, target, with_duplicates, kept,
                                      with_similar, level, work) == StepEnd::stopped;
            if (with_duplicates) {
                done.duplicates_target = target;
            }
            done.similar_marked = with_similar;
            done.preview = make_preview(done.files);
            done.undoable = history.latest_run();
            return std::move(done);  // a capture, not moved by itself
        },
        [this, folder](ScanDone done) { _duplicates_done(folder, std::move(done)); });
}

void ClassifyPage::_duplicates_done(const QString& folder, ScanDone done) {
    run_after_work = done.undoable;
    set_busy(false);
    if (pasted_path(source_entry->text()) != folder || files.isEmpty()) {
        return;  // the preview was cleared or is another folder's by now
    }
    if (done.stopped) {
        // The preview stays as it was; a run looks for duplicates itself before it starts.
        _display_results();
        _set_progress_text(QStringLiteral("查找已停止"));
    } else {
        release_on_worker(std::exchange(files, std::move(done.files)));
        if (done.duplicates_target) {
            duplicates_target = done.duplicates_target;
        }
        similar_marked = similar_marked || done.similar_marked;
        preview = left_out.isEmpty() ? std::move(done.preview) : make_preview(included_files());
        _display_results();
        _set_progress_text(_scan_summary());
        _set_progress(1.0);
    }
    classify_btn->setEnabled(preview.sortable > 0);
}

QString ClassifyPage::_run_target() const {
    const QString target = pasted_path(target_entry->text());
    return target.isEmpty() ? pasted_path(source_entry->text()) : target;
}

RunOptions ClassifyPage::_run_options() const {
    RunOptions options{mode == QStringLiteral("move") ? SortMode::move : SortMode::copy, duplicates,
                       similar};
    options.remove_empty_folders = remove_empty_folders;
    options.scanned_folder = pasted_path(source_entry->text());
    return options;
}

void ClassifyPage::_work_failed(const QString& error) {
    set_busy(false);
    classify_btn->setEnabled(!files.isEmpty());
    _show_message(QStringLiteral("操作失败: %1").arg(error), QStringLiteral("error"));
}

void ClassifyPage::stop_work() {
    job->request_stop();
}

void ClassifyPage::_classify_files() {
    const QString source = pasted_path(source_entry->text());
    const QString target_text = pasted_path(target_entry->text());
    const QString target = target_text.isEmpty() ? source : target_text;
    if (files.isEmpty()) {
        _show_message(QStringLiteral("没有可分类的文件"), QStringLiteral("error"));
        return;
    }
    if (target.isEmpty()) {
        // Both fields were emptied after the scan: never sort into the working directory.
        _show_message(QStringLiteral("请先选择要扫描的文件夹"), QStringLiteral("error"));
        return;
    }
    if (!QDir::isAbsolutePath(target)) {
        _show_message(QStringLiteral("目标文件夹必须是完整路径"), QStringLiteral("error"));
        return;
    }
    if (const Result<void> allowed = check_run_folders(source, target); !allowed) {
        _show_message(allowed.error(), QStringLiteral("error"));
        return;
    }
    QList<FileItem> records = included_files();  // a clear during the run must not touch it
    // Duplicates found against another target (or not looked for) are looked for again.
    const bool find_first =
        duplicates != DuplicateChoice::sort_as_usual && duplicates_target != target;
    // Duplicates found again mark other files: the similar photos are looked for after them.
    const bool find_similar = similar != SimilarChoice::off && (!similar_marked || find_first);
    // A move takes files away from where the user keeps them, a rename changes their names, the
    // trash takes duplicates or similar photos away: each is asked about first. A copy leaves the
    // files as they are.
    if (confirm_runs && (mode == QStringLiteral("move") || renames_possible(rules) ||
                         duplicates == DuplicateChoice::trash || similar == SimilarChoice::trash)) {
        _ask_before_run(std::move(records), target, find_first, find_similar);
        return;
    }
    _run(std::move(records), target, find_first, find_similar);
}

// Counts on the worker what the run will do (its duplicates found first where they must be),
// then asks; the run takes the records as counted.
void ClassifyPage::_ask_before_run(QList<FileItem> records, const QString& target, bool find_first,
                                   bool find_similar) {
    set_busy(true);
    _set_progress(0.0);
    const RunOptions options = _run_options();
    start_work(
        [this, records = std::move(records), target, options, find_first, find_similar, kept = keep,
         level = similarity](WorkJob& work) mutable {
            RunQuestion question;
            if (find_marks(session(), records, target, find_first, kept, find_similar, level,
                           work) == StepEnd::stopped) {
                question.stopped = true;
                return question;
            }
            question.duplicates_found = find_first;
            question.similar_found = find_similar;
            const SortResult plan = session().plan(records, SortTarget{target}, options);
            for (const DetailEntry& detail : plan.details) {
                if (outcome_of(detail) == Outcome::success && detail.trashed) {
                    ++question.trashing;
                } else if (outcome_of(detail) == Outcome::success) {
                    ++question.placing;
                    question.renaming += detail.placed_name.isEmpty() ? 0 : 1;
                }
            }
            question.records = std::move(records);
            return question;
        },
        [this, target](RunQuestion question) {
            set_busy(false);
            classify_btn->setEnabled(!files.isEmpty());
            if (question.stopped) {
                _set_progress_text(QStringLiteral("分类已停止"));
                return;
            }
            _show_run_question(std::move(question), target);
        });
}

void ClassifyPage::_show_run_question(RunQuestion question, const QString& target) {
    if (question.placing == 0 && question.renaming == 0 && question.trashing == 0 &&
        mode == QStringLiteral("move")) {
        _show_message(QStringLiteral("没有需要移动的文件"), QStringLiteral("warning"));
        return;
    }
    const QString what =
        mode == QStringLiteral("move") ? QStringLiteral("移动") : QStringLiteral("复制");
    const QString renamed = question.renaming > 0
                                ? QStringLiteral("（其中 %1 个将重命名）").arg(question.renaming)
                                : QString();
    // What goes into the trash, as the choices send it there.
    const bool similar_trashed = similar == SimilarChoice::trash;
    const QString trashed =
        question.trashing == 0 ? QString()
        : !similar_trashed
            ? QStringLiteral("，另有 %1 个重复文件将移到回收站").arg(question.trashing)
            : QStringLiteral("，另有 %1 个文件（%2）将移到回收站")
                  .arg(question.trashing)
                  .arg(duplicates == DuplicateChoice::trash ? QStringLiteral("重复文件和相似照片")
                                                            : QStringLiteral("相似照片"));
    const QString message = QStringLiteral("将%1 %2 个文件%3到 %4%5，确定吗？")
                                .arg(what)
                                .arg(question.placing)
                                .arg(renamed, QDir::toNativeSeparators(target), trashed);
    QDialog* ask = show_confirmation(
        this,
        {QStringLiteral("确认分类"),
         message,
         QStringLiteral("开始分类"),
         QStringLiteral("取消"),
         QStringLiteral("primary"),
         {},
         {},
         QStringLiteral("不再询问")},
        [this, records = std::move(question.records), target,
         find_first = !question.duplicates_found,
         find_similar = !question.similar_found && similar != SimilarChoice::off &&
                        !similar_marked](QDialog* window) mutable {
            if (window->findChild<QCheckBox*>(QStringLiteral("dont_ask_var"))->isChecked()) {
                confirm_runs = false;
            }
            window->close();
            _run(std::move(records), target, find_first, find_similar);
        });
    ask->setObjectName(QStringLiteral("confirm_run_dialog"));
}

void ClassifyPage::_run(QList<FileItem> records, const QString& target, bool find_first,
                        bool find_similar) {
    run_target = target;
    set_busy(true);
    classify_btn->setText(QStringLiteral("分类中..."));
    _set_progress(0.0);
    const RunOptions options = _run_options();
    start_work(
        [this, records = std::move(records), target, options, find_first, find_similar, kept = keep,
         level = similarity](WorkJob& work) mutable {
            RunDone ran;
            if (find_marks(session(), records, target, find_first, kept, find_similar, level,
                           work) == StepEnd::stopped) {
                ran.result.stopped = true;
                ran.undoable = history.latest_run();
                return ran;
            }
            // The bar moves by files and, inside a large copy, by its bytes.
            const qsizetype count = records.size();
            const double total = std::max<qsizetype>(count, 1);
            int done = 0;
            // files: the files done, a large copy's part included; at: the file's number.
            const auto report = [&work, count, total](double files, qsizetype at,
                                                      const QString& name, bool last) {
                work.report(static_cast<int>(files / total * PROGRESS_STEPS), PROGRESS_STEPS,
                            QStringLiteral("正在处理: %1/%2 %3").arg(at).arg(count).arg(name),
                            last);
            };
            ran.result = session().run(
                records, SortTarget{target}, options, work.stop_token(),
                [&](int current, int count, const QString& name) {
                    done = current;
                    report(current, current, name, current == count);
                },
                [&](const QString& name, qint64 copied, qint64 size) {
                    report(done + (size > 0 ? static_cast<double>(copied) / size : 1.0), done + 1,
                           name, false);
                });
            ran.undoable = history.latest_run();
            return ran;
        },
        [this](const RunDone& ran) { _classify_done(ran); });
}

void ClassifyPage::_classify_done(const RunDone& ran) {
    const ClassificationResult& result = ran.result;
    run_after_work = ran.undoable;
    set_busy(false);
    if (result.failure && result.failure->code == FailureCode::not_recorded) {
        // Nothing was touched: the records still hold, and the run may be started again.
        classify_btn->setEnabled(!files.isEmpty());
        _set_progress(0.0);
        _show_message(QStringLiteral("⚠️ ") + result.failure->text, QStringLiteral("error"));
        return;
    }
    // The records describe what was there before the run: only a new scan may sort again.
    records_used = true;
    classify_btn->setEnabled(false);
    _mark_preview_stale();
    _show_result_dialog(result);
    _set_progress(1.0);
    // The line says which run it was: the number the history page and an undo name it by.
    const QString number =
        result.run_id > 0 ? QLatin1Char(' ') + run_number_text(result.run_id) : QString();
    if (result.failure) {
        _show_message(QStringLiteral("⚠️ ") + result.failure->text, QStringLiteral("error"));
    } else if (result.stopped) {
        _set_progress_text(QStringLiteral("分类已停止%1").arg(number));
    } else if (result.fail_count > 0) {
        _show_message(QStringLiteral("⚠️ 分类完成%1，%2 个文件失败")
                          .arg(number)
                          .arg(result.fail_count),
                      QStringLiteral("error"));
    } else {
        _set_progress_text(QStringLiteral("分类完成%1！").arg(number));
    }
}

void ClassifyPage::_show_result_dialog(const ClassificationResult& result) {
    const QString number =
        result.run_id > 0 ? QLatin1Char(' ') + run_number_text(result.run_id) : QString();
    QString heading = QStringLiteral("✅ 分类完成%1").arg(number);
    if (result.stopped) {
        heading = QStringLiteral("⏹ 分类已停止%1").arg(number);
    } else if (result.fail_count > 0) {
        heading = QStringLiteral("⚠️ 分类完成%1，%2 个文件失败")
                      .arg(number)
                      .arg(result.fail_count);
    }
    const QString target = run_target;
    QList<FileItem> left_out_files;
    if (!left_out.isEmpty()) {
        for (const FileItem& item : files) {
            if (left_out.contains(item.path)) {
                left_out_files.append(item);
            }
        }
    }
    QDialog* dialog = show_result_window(
        this,
        {QStringLiteral("分类结果"), heading, true, [this, target] { open_folder(target); }, target,
         files, std::move(left_out_files)},
        result);
    dialog->setObjectName(QStringLiteral("result_dialog"));
}

void ClassifyPage::_undo_last_run() {
    if (!undo_target) {
        return;
    }
    const int id = undo_target->id;
    const bool could_sort = classify_btn->isEnabled();
    set_busy(true);
    _set_progress_text(QStringLiteral("正在统计可撤销的文件..."));
    start_work(
        [this, id](WorkJob&) {
            UndoDone looked;
            Result<UndoPlan> plan = history.plan_undo(id);
            if (plan) {
                looked.plan = std::move(*plan);
            } else {
                looked.error = plan.error();
                looked.undoable = history.latest_run();
            }
            return looked;
        },
        [this, could_sort, id](const UndoDone& looked) {
            set_busy(false);
            classify_btn->setEnabled(could_sort);
            _set_progress_text(QString());
            if (!looked.plan) {
                // The run changed since the button named it (undone elsewhere, still going).
                run_after_work = looked.undoable;
                _update_undo_button();
                _show_message(looked.error, QStringLiteral("error"));
                return;
            }
            ask_undo(this, *looked.plan,
                     [this, id](const std::vector<int>& later) { _confirm_undo(id, later); });
        });
}

void ClassifyPage::_confirm_undo(int id, const std::vector<int>& later) {
    const bool could_sort = classify_btn->isEnabled();
    set_busy(true);
    _set_progress(0.0);
    _set_progress_text(QStringLiteral("撤销中... (0/0)"));
    start_work(
        [this, id, later](WorkJob& work) {
            UndoDone undone;
            Result<std::vector<UndoneRun>> runs = history.undo_run(
                id, later,
                [&work](int current, int total, const QString&) {
                    work.report(current, total,
                                QStringLiteral("撤销中... (%1/%2)").arg(current).arg(total),
                                current == total);
                },
                work.should_stop());
            if (runs) {
                undone.undone = std::move(*runs);
            } else {
                undone.error = runs.error();
            }
            undone.undoable = history.latest_run();
            return undone;
        },
        [this, could_sort, id](const UndoDone& undone) { _undo_done(could_sort, id, undone); });
}

void ClassifyPage::_undo_done(bool could_sort, int id, const UndoDone& undone) {
    run_after_work = undone.undoable;
    set_busy(false);
    classify_btn->setEnabled(could_sort);
    if (!undone.undone) {
        _set_progress_text(QString());
        _show_message(QStringLiteral("无法撤销：%1").arg(undone.error), QStringLiteral("error"));
        return;
    }
    _mark_preview_stale();
    const UndoShown shown = undo_shown(*undone.undone, id);
    QDialog* dialog = show_result_window(this, shown.window(), shown.result);
    dialog->setObjectName(QStringLiteral("undo_result_dialog"));
    _set_progress(1.0);
    _set_progress_text(shown.line);
}
