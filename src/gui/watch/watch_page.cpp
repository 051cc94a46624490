#include "gui/watch/watch_page.h"
#include "gui/widgets/page_scroll.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "core/fs/file_ops.h"
#include "core/fs/trash.h"
#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/sort/sort_session.h"
#include "core/watch/folder_watch.h"
#include "core/watch/watch_refusal.h"
#include "gui/app/autostart.h"
#include "gui/watch/watch_results.h"
#include "gui/watch/watch_service.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/path_entry.h"
#include "gui/widgets/theme.h"
#include "gui/work/work_job.h"

namespace {

// "已暂停", or "已暂停：{reason}" where the program paused the folder by itself.
QString paused_text(const WatchedFolder& folder) {
    return folder.pause_reason.isEmpty() ? QStringLiteral("已暂停")
                                         : QStringLiteral("已暂停：%1").arg(folder.pause_reason);
}

// The folder as it is kept and shown: absolute and cleaned, in the user's own spelling (a link
// stays a link); folder_key() is what compares.
QString kept_spelling(const QString& folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// Notes which folder stands at the watched path now.
void note_identity(WatchedFolder& folder) {
    if (const std::optional<FileIdentity> now = file_identity(to_native(folder.folder), true)) {
        folder.folder_device = now->device;
        folder.folder_inode = now->inode;
    }
}

QString refusal_text(const QString& reason) {
    return QStringLiteral("不能监视此文件夹：%1").arg(reason);
}

QLabel* plain_label(const QString& text, int point_size, bool bold = false,
                    const QString& tone = QString()) {
    QLabel* label = make_label(QString(), point_size, bold, tone);
    label->setTextFormat(Qt::PlainText);  // a folder name is never markup
    label->setText(text);
    return label;
}

// A line of a narrow list: a long path is cut at the list's edge rather than widening the list;
// the tooltip holds it whole.
QLabel* list_line(const QString& text, int point_size, bool bold = false,
                  const QString& tone = QString()) {
    QLabel* label = plain_label(text, point_size, bold, tone);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setToolTip(text);
    return label;
}

}  // namespace

WatchPage::WatchPage(QWidget* parent, WatchService& service, QString watch_file)
    : Page(parent), service(service), watch_file(std::move(watch_file)) {
    setObjectName(QStringLiteral("watch_page"));
    setProperty("role", QStringLiteral("page"));
    choose_folder = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    set_autostart = set_start_at_login;
    job = new WorkJob(this);
    bool restored = false;
    list = read_watch_file(this->watch_file, &restored);
    // A list written by hand or by an older version may name a folder no watch may take, or
    // hold no identity of the folder yet.
    for (WatchedFolder& watched : list.folders) {
        if (watched.folder_device == 0 && watched.folder_inode == 0) {
            note_identity(watched);
        }
        if (const Result<void> watchable = check_watchable(watched.folder); !watchable) {
            const QString& reason = watchable.error();
            watched.paused = true;
            watched.pause_reason = refusal_text(reason);
        }
    }
    QVBoxLayout* column = make_scrolling_page(this);
    column->addWidget(_create_header());
    column->addSpacing(15);
    column->addWidget(_create_add_box());
    column->addSpacing(8);
    message_label = make_label(QString(), 13);
    message_label->setObjectName(QStringLiteral("message_label"));
    column->addWidget(message_label);
    column->addSpacing(8);
    column->addWidget(_create_lists(), 1);
    column->addSpacing(15);
    pause_all_btn = make_button(QString(), 14, QStringLiteral("warning"), 160, 45);
    pause_all_btn->setObjectName(QStringLiteral("pause_all_btn"));
    connect(pause_all_btn, &QPushButton::clicked, this, [this] { set_all_paused(!all_paused()); });
    column->addWidget(pause_all_btn, 0, Qt::AlignLeft);
    connect(&service, &WatchService::sorted, this, &WatchPage::_on_sorted);
    connect(&service, &WatchService::paused, this, &WatchPage::_on_paused);
    connect(&service, &WatchService::availability_changed, this,
            [this](const QString& folder, bool available) {
                if (available) {
                    unavailable.remove(folder);
                } else {
                    unavailable.insert(folder);
                }
                _refresh_watch_list();
            });
    connect(&service, &WatchService::remembered, this,
            [this](const QString& folder, const WatchMemory& memory) {
                for (WatchedFolder& watched : list.folders) {
                    if (watched.folder == folder) {
                        watched.memory = memory;
                    }
                }
                _save();
            });
    service.watch(list.folders);
    was_watching = watching();
    _refresh();
    if (restored) {
        _save();
        _show_message(QStringLiteral("监视列表已从备份恢复"), QStringLiteral("error"));
    }
}

QWidget* WatchPage::_create_header() {
    auto* header = make_group();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(make_label(QStringLiteral("🔄 自动整理"), 22, true, QStringLiteral("text")));
    row->addStretch(1);
    autostart_var = new QCheckBox(QStringLiteral("开机时自动启动"));
    autostart_var->setObjectName(QStringLiteral("autostart_var"));
    set_font(autostart_var, 14);
    autostart_var->setChecked(starts_at_login());  // the system's word, not the list's memory
    connect(autostart_var, &QCheckBox::toggled, this, &WatchPage::_on_autostart);
    row->addWidget(autostart_var);
    return header;
}

QWidget* WatchPage::_create_add_box() {
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("add_watch_box"));
    box->setProperty("role", QStringLiteral("panel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    column->addWidget(make_label(QStringLiteral("添加监视文件夹"), 15, true));
    const auto entry_row = [this, column](const QString& caption, QLineEdit* entry,
                                          const QString& name, const QString& placeholder,
                                          const QString& chooser_title) {
        entry->setObjectName(name);
        entry->setPlaceholderText(placeholder);
        entry->setFixedHeight(38);
        set_font(entry, 13);
        auto* browse = make_button(QStringLiteral("浏览..."), 13, QString(), 100, 38);
        browse->setObjectName(name + QStringLiteral("_browse_btn"));
        connect(browse, &QPushButton::clicked, this,
                [this, entry, chooser_title] { _browse(entry, chooser_title); });
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        auto* label = make_label(caption, 13, true);
        label->setFixedWidth(90);
        row->addWidget(label);
        row->addWidget(entry, 1);
        row->addWidget(browse);
        column->addLayout(row);
    };
    watch_entry = new QLineEdit();
    entry_row(QStringLiteral("监视文件夹："), watch_entry, QStringLiteral("watch_entry"),
              QStringLiteral("选择要自动整理的文件夹..."), QStringLiteral("选择要监视的文件夹"));
    watch_target_entry = new QLineEdit();
    entry_row(QStringLiteral("目标文件夹："), watch_target_entry,
              QStringLiteral("watch_target_entry"), QStringLiteral("留空则整理到监视文件夹内"),
              QStringLiteral("选择目标文件夹"));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* label = make_label(QStringLiteral("等待时间："), 13, true);
    label->setFixedWidth(90);
    row->addWidget(label);
    wait_spin = new QSpinBox();
    wait_spin->setObjectName(QStringLiteral("wait_spin"));
    wait_spin->setRange(MIN_WAIT_SECONDS, MAX_WAIT_SECONDS);
    wait_spin->setValue(DEFAULT_WAIT_SECONDS);
    wait_spin->setSuffix(QStringLiteral(" 秒"));
    wait_spin->setFixedHeight(38);
    set_font(wait_spin, 13);
    row->addWidget(wait_spin);
    row->addSpacing(20);
    row->addWidget(make_label(QStringLiteral("重复文件："), 13, true));
    duplicates_combo = new QComboBox();
    duplicates_combo->setObjectName(QStringLiteral("duplicates_combo"));
    for (const EnumWord<DuplicateChoice>& choice : DUPLICATE_CHOICES) {
        duplicates_combo->addItem(QString::fromUtf8(choice.text), static_cast<int>(choice.value));
    }
    duplicates_combo->setFixedHeight(38);
    set_font(duplicates_combo, 13);
    row->addWidget(duplicates_combo);
    row->addStretch(1);
    add_watch_btn =
        make_button(QStringLiteral("➕ 添加监视"), 14, QStringLiteral("success"), 140, 40);
    add_watch_btn->setObjectName(QStringLiteral("add_watch_btn"));
    connect(add_watch_btn, &QPushButton::clicked, this, [this] { _add_watch(); });
    row->addWidget(add_watch_btn);
    column->addLayout(row);
    return box;
}

constexpr int LIST_MIN_HEIGHT = 110;

QWidget* WatchPage::_create_lists() {
    auto* lists = make_group();
    auto* row = new QHBoxLayout(lists);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    const auto titled = [row](const QString& title, QScrollArea* list) {
        auto* column = new QVBoxLayout();
        column->setSpacing(8);
        column->addWidget(make_label(title, 16, true));
        list->setMinimumHeight(LIST_MIN_HEIGHT);  // a watched folder's row, where the page scrolls
        column->addWidget(list, 1);
        row->addLayout(column, 1);
    };
    titled(QStringLiteral("监视列表"), make_list(QStringLiteral("watch_list"), &watch_rows));
    titled(QStringLiteral("最近自动整理"),
           make_list(QStringLiteral("activity_list"), &activity_rows));
    return lists;
}

bool WatchPage::watching() const {
    return std::any_of(list.folders.begin(), list.folders.end(),
                       [](const WatchedFolder& folder) { return !folder.paused; });
}

bool WatchPage::all_paused() const {
    return !list.folders.empty() && !watching();
}

void WatchPage::_show_message(const QString& message, const QString& msg_type) {
    message_label->setText(message);
    set_style_property(
        message_label, "tone",
        msg_type == QStringLiteral("error") ? QStringLiteral("danger") : QStringLiteral("text"));
}

void WatchPage::_browse(QLineEdit* entry, const QString& title) {
    const QString folder = choose_folder(this, title, chooser_start(entry->text()));
    if (!folder.isEmpty()) {
        entry->setText(QDir::toNativeSeparators(folder));
    }
}

void WatchPage::_add_watch() {
    const QString folder = pasted_path(watch_entry->text());
    if (folder.isEmpty()) {
        _show_message(QStringLiteral("请先选择要监视的文件夹"), QStringLiteral("error"));
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        _show_message(QStringLiteral("选择的路径不是有效的文件夹"), QStringLiteral("error"));
        return;
    }
    if (const Result<void> watchable = check_watchable(folder); !watchable) {
        const QString& reason = watchable.error();
        _show_message(refusal_text(reason), QStringLiteral("error"));
        return;
    }
    const QString key = kept_spelling(folder);
    for (const WatchedFolder& watched : list.folders) {
        if (folder_key(watched.folder) == folder_key(folder)) {
            _show_message(QStringLiteral("该文件夹已在监视列表中"), QStringLiteral("error"));
            return;
        }
    }
    const QString target = pasted_path(watch_target_entry->text());
    if (!target.isEmpty() && (QDir::isRelativePath(target) || !QDir().mkpath(target))) {
        _show_message(QStringLiteral("目标文件夹必须是完整路径"), QStringLiteral("error"));
        return;
    }
    WatchedFolder adding{key, target.isEmpty() ? QString() : kept_spelling(target),
                         wait_spin->value()};
    adding.duplicates = static_cast<DuplicateChoice>(duplicates_combo->currentData().toInt());
    note_identity(adding);
    _check_and_add(adding);
}

// Asks about the files the folder holds (if any), then adds it.
void WatchPage::end_work() {
    job->request_stop();
    job->wait();
}

void WatchPage::_check_and_add(const WatchedFolder& adding) {
    if (job->running()) {
        _show_message(QStringLiteral("正在检查另一个文件夹，请稍候"), QStringLiteral("warning"));
        return;
    }
    // Counting what the folder holds is a scan: the worker does it, with rules of its own (the
    // count asks for no category) and the history the watch will write to.
    add_watch_btn->setEnabled(false);
    const auto count = [adding](WorkJob& work) {
        const RuleStore built_in{QString()};
        History history(History::default_folder());
        SortSession session(built_in, history, RunKind::watch);
        FolderWatch watch(session, {adding.folder, adding.target, adding.wait_seconds});
        FolderCount counted;
        counted.existing = watch.sortable_now(work.stop_token());
        if (watch.leave_present_alone(work.stop_token())) {
            counted.only_new = adding;
            counted.only_new->memory = watch.memory();
        }
        return counted;
    };
    const bool started =
        job->run_then(this, count, [this, adding](const Result<FolderCount>& counted) {
            add_watch_btn->setEnabled(true);
            if (!counted) {
                _show_message(QStringLiteral("操作失败: %1").arg(counted.error()),
                              QStringLiteral("error"));
                return;
            }
            _add_checked(adding, counted->existing, counted->only_new);
        });
    if (!started) {  // never so: nothing else runs, looked at above
        add_watch_btn->setEnabled(true);
    }
}

void WatchPage::_add_checked(const WatchedFolder& folder, int existing,
                             const std::optional<WatchedFolder>& only_new) {
    const auto add = [this](const WatchedFolder& adding) {
        list.folders.push_back(adding);
        watch_entry->clear();
        watch_target_entry->clear();
        _show_message(
            QStringLiteral("已开始监视: %1").arg(QDir::toNativeSeparators(adding.folder)));
        _apply();
    };
    if (existing == 0) {
        add(folder);
        return;
    }
    // A folder holding more files than a watch remembers can only be sorted whole, or not
    // watched.
    QDialog* ask = show_confirmation(
        this,
        {QStringLiteral("已有文件"),
         QStringLiteral("该文件夹中已有 %1 个文件，是否现在也整理它们？").arg(existing),
         QStringLiteral("整理已有文件"),
         only_new ? QStringLiteral("只整理新文件") : QStringLiteral("取消"),
         QStringLiteral("primary")},
        [add, folder](QDialog* window) {
            window->close();
            add(folder);
        });
    ask->setObjectName(QStringLiteral("existing_files_dialog"));
    if (only_new) {
        connect(ask->findChild<QPushButton*>(QStringLiteral("cancel_btn")), &QPushButton::clicked,
                this, [add, only_new] { add(*only_new); });
    }
}

void WatchPage::_toggle_pause(const QString& folder) {
    for (auto it = list.folders.begin(); it != list.folders.end(); ++it) {
        if (it->folder == folder && it->paused && it->pause_reason == FOLDER_REPLACED_TEXT) {
            if (job->running()) {  // another folder's files are being counted: it stays as it is
                _show_message(QStringLiteral("正在检查另一个文件夹，请稍候"),
                              QStringLiteral("warning"));
                return;
            }
            // Another folder stands there now: its files are asked about as when it was added.
            WatchedFolder again{it->folder, it->target, it->wait_seconds};
            note_identity(again);
            list.folders.erase(it);
            _apply();
            _check_and_add(again);
            return;
        }
    }
    for (WatchedFolder& watched : list.folders) {
        if (watched.folder == folder) {
            if (const Result<void> watchable = check_watchable(folder);
                watched.paused && !watchable) {
                const QString& reason = watchable.error();
                _show_message(refusal_text(reason), QStringLiteral("error"));
                continue;
            }
            watched.paused = !watched.paused;
            watched.pause_reason.clear();
        }
    }
    _apply();
}

void WatchPage::_delete_watch(const QString& folder) {
    QDialog* ask = show_confirmation(
        this,
        {QStringLiteral("确认删除"),
         QStringLiteral("确定要停止监视 %1 吗？").arg(QDir::toNativeSeparators(folder)),
         QStringLiteral("删除")},
        [this, folder](QDialog* window) {
            window->close();
            std::erase_if(list.folders, [&folder](const WatchedFolder& watched) {
                return watched.folder == folder;
            });
            unavailable.remove(folder);
            _apply();
        });
    ask->setObjectName(QStringLiteral("confirm_delete_watch_dialog"));
}

void WatchPage::set_all_paused(bool paused) {
    for (WatchedFolder& watched : list.folders) {
        if (watched.paused != paused && (paused || check_watchable(watched.folder).has_value())) {
            watched.paused = paused;
            watched.pause_reason.clear();
        }
    }
    _apply();
}

void WatchPage::_on_autostart(bool on) {
    if (!set_autostart(on)) {
        const QSignalBlocker quiet(autostart_var);
        autostart_var->setChecked(!on);
        _show_message(QStringLiteral("无法设置开机启动"), QStringLiteral("error"));
        return;
    }
    list.autostart = on;
    _apply();
}

void WatchPage::_save() {
    if (const Result<void> saved = write_watch_file(watch_file, list); !saved) {
        _show_message(QStringLiteral("保存监视列表失败: %1").arg(saved.error()),
                      QStringLiteral("error"));
    }
}

// Saves the list, tells the watcher and shows the new state.
void WatchPage::_apply() {
    _save();
    service.watch(list.folders);
    _refresh();
    if (watching() != was_watching) {
        was_watching = watching();
        Q_EMIT watching_changed(was_watching);
    }
    Q_EMIT list_changed();
}

void WatchPage::_refresh() {
    _refresh_watch_list();
    _refresh_activity();
    pause_all_btn->setText(all_paused() ? QStringLiteral("▶️ 全部继续")
                                        : QStringLiteral("⏸ 全部暂停"));
    pause_all_btn->setEnabled(!list.folders.empty());
}

void WatchPage::_refresh_watch_list() {
    clear_rows(watch_rows);
    if (list.folders.empty()) {
        auto* empty = make_label(QStringLiteral("还没有监视的文件夹"), 14, false,
                                 QStringLiteral("text_light"));
        empty->setObjectName(QStringLiteral("empty_label"));
        empty->setAlignment(Qt::AlignCenter);
        append_row(watch_rows, empty, 0, 20, 20);
        return;
    }
    for (const WatchedFolder& folder : list.folders) {
        append_row(watch_rows, _create_watch_row(folder), 5, 5, 5);
    }
}

QWidget* WatchPage::_create_watch_row(const WatchedFolder& folder) {
    auto* row = new QFrame();
    row->setObjectName(QStringLiteral("watch_row"));
    row->setProperty("role", QStringLiteral("box"));
    row->setProperty("folder", folder.folder);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* text = new QVBoxLayout();
    text->setSpacing(3);
    auto* name = list_line(QDir::toNativeSeparators(folder.folder), 13, true);
    name->setObjectName(QStringLiteral("watch_folder_label"));
    text->addWidget(name);
    const QString target =
        folder.target.isEmpty()
            ? QStringLiteral("→ 监视文件夹内")
            : QStringLiteral("→ %1").arg(QDir::toNativeSeparators(folder.target));
    auto* target_line = list_line(target, 11, false, QStringLiteral("text_light"));
    target_line->setObjectName(QStringLiteral("watch_target_label"));
    text->addWidget(target_line);
    const QString state = folder.paused                         ? paused_text(folder)
                          : unavailable.contains(folder.folder) ? QStringLiteral("文件夹不可用")
                                                                : QStringLiteral("监视中");
    auto* details =
        list_line(QStringLiteral("等待 %1 秒    %2").arg(folder.wait_seconds).arg(state), 11, false,
                  QStringLiteral("text_light"));
    details->setObjectName(QStringLiteral("watch_state_label"));
    text->addWidget(details);
    if (folder.duplicates !=
        DuplicateChoice::sort_as_usual) {  // a line of its own: the row stays narrow
        auto* duplicates_line =
            list_line(QStringLiteral("重复文件：") + duplicate_choice_text(folder.duplicates), 11,
                      false, QStringLiteral("text_light"));
        duplicates_line->setObjectName(QStringLiteral("watch_duplicates_label"));
        text->addWidget(duplicates_line);
    }
    layout->addLayout(text, 1);
    auto* pause = make_button(folder.paused ? QStringLiteral("继续") : QStringLiteral("暂停"), 12,
                              QStringLiteral("primary"), 70, 32);
    pause->setObjectName(QStringLiteral("pause_btn"));
    connect(
        pause, &QPushButton::clicked, this, [this, key = folder.folder] { _toggle_pause(key); },
        Qt::QueuedConnection);
    auto* remove = make_button(QStringLiteral("删除"), 12, QStringLiteral("danger"), 70, 32);
    remove->setObjectName(QStringLiteral("delete_btn"));
    connect(
        remove, &QPushButton::clicked, this, [this, key = folder.folder] { _delete_watch(key); },
        Qt::QueuedConnection);
    layout->addWidget(pause);
    layout->addWidget(remove);
    return row;
}

// The time an activity line starts with: month, day, hour and minute.
QString WatchPage::activity_time() {
    return QDateTime::currentDateTime().toString(QStringLiteral("MM-dd HH:mm"));
}

void WatchPage::_add_activity(const QStringList& lines, const QString& journal) {
    while (list.activity_runs.size() < list.activity.size()) {
        list.activity_runs.append(QString());
    }
    QStringList runs;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        runs.append(journal);
    }
    list.activity = (lines + list.activity).mid(0, ACTIVITY_LINES);
    list.activity_runs = (runs + list.activity_runs).mid(0, ACTIVITY_LINES);
}

void WatchPage::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    _refresh_activity();  // a batch may have been undone meanwhile
}

void WatchPage::_refresh_activity() {
    clear_rows(activity_rows);
    QHash<QString, bool> undone;  // by journal: one look per batch
    for (qsizetype i = 0; i < list.activity.size(); ++i) {
        const QString run = list.activity_runs.value(i);
        if (!run.isEmpty() && !undone.contains(run)) {
            undone.insert(run, run_undone(run));
        }
        const QString line =
            list.activity[i] + (undone.value(run) ? QStringLiteral("（已撤销）") : QString());
        auto* label = list_line(line, 12, false, QStringLiteral("text"));
        label->setObjectName(QStringLiteral("activity_line"));
        append_row(activity_rows, label, 5, 2, 2);
    }
}

void WatchPage::_on_paused(const QString& folder, const QString& reason) {
    for (WatchedFolder& watched : list.folders) {
        if (watched.folder == folder) {
            watched.paused = true;
            watched.pause_reason = reason;
            _add_activity(
                {QStringLiteral("%1 ⏸ %2 %3")
                     .arg(activity_time(), QDir::toNativeSeparators(folder), paused_text(watched))},
                QString());
        }
    }
    _apply();
}

void WatchPage::_on_sorted(const WatchBatch& batch) {
    QHash<QString, const FileItem*> taken;
    for (const FileItem& item : batch.taken) {
        taken.insert(item.path, &item);
    }
    // Each line names the batch's run: "#{n}" is what the history page and an undo name it by.
    const QString time =
        batch.result.run_id > 0
            ? QStringLiteral("%1 %2").arg(activity_time(), run_number_text(batch.result.run_id))
            : activity_time();
    QStringList lines;
    for (const DetailEntry& detail : batch.result.details) {
        if (outcome_of(detail) == Outcome::success) {
            if (batch.rewritten.contains(detail.path)) {
                lines.append(QStringLiteral("%1 %2 整理后又被写入，已等它完成再整理")
                                 .arg(time, detail.file));
            }
            if (detail.trashed) {
                lines.append(QStringLiteral("%1 %2：%3").arg(time, detail.file, detail.message));
                continue;
            }
            // Where it went below the target, under the name it got.
            const FileItem* item = taken.value(detail.path);
            const QString folder = !detail.placed_folder.isEmpty() ? detail.placed_folder
                                   : item != nullptr               ? item->target_folder
                                                                   : QString();
            const QString name = detail.placed_name.isEmpty() ? detail.file : detail.placed_name;
            lines.append(QStringLiteral("%1 %2 → %3")
                             .arg(time, detail.file,
                                  folder.isEmpty() ? name : folder + QLatin1Char('/') + name));
        } else if (outcome_of(detail) == Outcome::skipped && detail.message == NO_TRASH_TEXT) {
            lines.append(QStringLiteral("%1 %2: %3").arg(time, detail.file, detail.message));
        } else if (const FileItem* item = taken.value(detail.path);
                   outcome_of(detail) == Outcome::skipped && item != nullptr &&
                   !item->duplicate_of().isEmpty()) {
            lines.append(
                QStringLiteral("%1 %2 与 %3 内容相同，已跳过")
                    .arg(time, detail.file, kept_file_text(item->path, item->duplicate_of())));
        } else if (outcome_of(detail) == Outcome::fail) {
            lines.append(QStringLiteral("%1 ❌ %2: %3").arg(time, detail.file, detail.message));
        }
    }
    _add_activity(lines, batch.result.journal);
    _save();
    _refresh_activity();
    Q_EMIT batch_sorted(batch.result.success_count, batch.undoable);
}
