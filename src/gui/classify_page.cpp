/*
 * Lets the user pick a folder, previews how its files would be sorted, then moves or copies them
 * and can undo the last run. Scan, sorting and undo share one path: the page turns busy,
 * _start_work hands a function to the single WorkJob, and the finished signal passes the result to
 * _scan_done, _classify_done or _undo_done, or an error to _work_failed. The scanned files and
 * their preview are the state between the steps: a scan fills them, sorting works on a copy, and a
 * change of folder drops them. Each ending step leaves the busy state first and sets its own
 * buttons and messages afterwards.
 */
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

namespace {

// The bar counts in thousandths, so a quarter is 250. The sorting run also reports in these steps,
// which lets it show parts of a file.
constexpr int PROGRESS_STEPS = 1000;
constexpr int PREVIEW_NAME_WIDTH = 560;  // pixels; a longer name is elided in its middle

QLineEdit* make_entry(const QString& placeholder, const QString& name) {
    auto* entry = new QLineEdit();
    entry->setObjectName(name);
    entry->setPlaceholderText(placeholder);
    entry->setFixedHeight(40);
    set_font(entry, 13);
    return entry;
}

// The last component of a folder path; empty for a root such as "/" or "C:\".
QString folder_name(const QString& folder) {
    // On Windows "D:\Photos\2024" becomes "D:/Photos/2024" and gives "2024". Text without a
    // separator comes back whole, because lastIndexOf gives -1 and the cut then starts at 0.
    const QString normal = QDir::fromNativeSeparators(folder);
    if (normal.endsWith(QLatin1Char('/'))) {
        return QString();
    }
    return normal.mid(normal.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

// The zone decides nothing about folders itself: it filters the events and hands them to the page,
// which also changes its look.
DropZone::DropZone(ClassifyPage* page, QWidget* parent) : QFrame(parent), page(page) {}

void DropZone::enterEvent(QEnterEvent* event) {
    page->_on_drop_enter(event);
}

void DropZone::leaveEvent(QEvent* event) {
    page->_on_drop_leave(event);
}

void DropZone::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        page->_browse_source();
    }
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    // Only what has a local path can be taken, and only that lights the zone up.
    const QList<QUrl> urls = event->mimeData()->urls();
    // The first URL decides for the whole drag, in line with _on_drop, which takes the first one
    // as well.
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    page->_on_drag_enter(event);
}

void DropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    page->_on_drag_leave(event);
}

void DropZone::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    page->_on_drop(event);
}

ClassifyPage::ClassifyPage(QWidget* parent, FileClassifier& classifier)
    : QFrame(parent), classifier(classifier) {
    setObjectName(QStringLiteral("classify_page"));
    setProperty("role", QStringLiteral("page"));
    // A cancelled dialog gives an empty string, which both browse methods take as "no choice" and
    // leave the fields alone.
    choose_folder = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    open_folder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    job = new WorkJob(this);
    connect(job, &WorkJob::progress, this, [this](int current, int total, const QString& text) {
        // A job that reports a total of 0 shows an empty bar instead of dividing by zero.
        _set_progress(total > 0 ? static_cast<double>(current) / total : 0.0);
        _set_progress_text(text);
    });
    connect(job, &WorkJob::finished, this, [this](const QString& error, const QVariant& result) {
        // Taken out of the member before it is called: if the step started new work, that would
        // set job_done again, and clearing it afterwards would lose the new one. After an error
        // the step is dropped without being called, which also releases what it captured.
        const std::function<void(const QVariant&)> done = std::exchange(job_done, nullptr);
        if (!error.isEmpty()) {
            _work_failed(error);
        } else {
            done(result);
        }
        // Sent after success and failure alike, and after the step has run, so a listener finds
        // the page idle and its results in place.
        Q_EMIT work_ended();
    });
    // The widgets come first, since the next calls reach undo_btn and source_entry through
    // pointers that are set in here.
    _create_widgets();
    _update_undo_button();
    _setup_drag_drop();
    source_entry->setFocus();  // typing or pasting a folder is the first thing to do
}

void ClassifyPage::_create_widgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 15, 20, 15);
    auto* scroll = main_scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("main_scroll"));
    scroll->setWidgetResizable(true);
    // Without a horizontal bar, content wider than the view would be cut off. Eliding the file
    // names and wrapping the progress text keep the page narrow enough.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("scroll_body"));
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_create_header());
    column->addSpacing(15);
    column->addWidget(_create_folder_box());
    column->addSpacing(15);
    column->addWidget(_create_drop_zone());
    column->addSpacing(15);
    // The stretch factor gives spare height to the results; the other parts keep the height they
    // need.
    column->addWidget(_create_results_area(), 1);
    column->addSpacing(10);
    column->addWidget(_create_progress());
    // The action row stays below the scrolling part: reachable however small the window is.
    outer->addSpacing(8 + 5);
    outer->addWidget(_create_buttons());
}

QWidget* ClassifyPage::_create_header() {
    auto* header = make_group();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(make_label(QStringLiteral("📁 文件分类整理"), 22, true, QStringLiteral("text")));
    row->addStretch(1);
    row->addWidget(make_label(QStringLiteral("操作模式："), 13));
    row->addSpacing(10 + 10);
    auto* move_radio = new QRadioButton(QStringLiteral("移动文件"));
    move_radio->setObjectName(QStringLiteral("move_radio"));
    auto* copy_radio = new QRadioButton(QStringLiteral("复制文件"));
    copy_radio->setObjectName(QStringLiteral("copy_radio"));
    mode_var = new QButtonGroup(this);
    mode_var->addButton(move_radio);
    mode_var->addButton(copy_radio);
    // setChecked does not emit buttonClicked, so _on_mode_change does not run here. The member
    // mode has to start as "copy" by itself to agree with the button; a change of the default must
    // be made in both places.
    copy_radio->setChecked(true);
    deep_scan_var = new QCheckBox(QStringLiteral("深度扫描"));
    deep_scan_var->setObjectName(QStringLiteral("deep_scan_var"));
    for (QWidget* option : {static_cast<QWidget*>(move_radio), static_cast<QWidget*>(copy_radio),
                            static_cast<QWidget*>(deep_scan_var)}) {
        set_font(option, 13);
        option->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(move_radio);
    row->addSpacing(10);
    row->addWidget(copy_radio);
    row->addSpacing(20);
    row->addWidget(deep_scan_var);
    connect(mode_var, &QButtonGroup::buttonClicked, this, [this] { _on_mode_change(); });
    connect(deep_scan_var, &QCheckBox::toggled, this, [this] { _on_deep_scan_change(); });
    return header;
}

QWidget* ClassifyPage::_create_folder_box() {
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("folder_box"));
    box->setProperty("role", QStringLiteral("plain_panel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(15);

    source_entry = make_entry(QStringLiteral("点击选择或拖放文件夹到此区域..."),
                              QStringLiteral("source_entry"));
    auto* source_browse = make_button(QStringLiteral("浏览..."), 13, QString(), 100, 40);
    source_browse->setObjectName(QStringLiteral("source_browse_btn"));
    source_browse->setAccessibleName(QStringLiteral("浏览扫描文件夹"));
    connect(source_browse, &QPushButton::clicked, this, [this] { _browse_source(); });
    // An edit of the folder makes the preview another folder's: it goes.
    connect(source_entry, &QLineEdit::textEdited, this, [this] {
        // textEdited comes from the user's typing but not from setText, so _take_scan_folder
        // clears the preview itself. With no files held, nothing is cleared and a message or a
        // running scan's progress stays readable.
        if (!files.isEmpty()) {
            _clear_results();
        }
    });
    connect(source_entry, &QLineEdit::returnPressed, this, [this] {
        // The field stays usable during a job while scan_btn is disabled, so Enter needs its own
        // check; otherwise it could start a second job on top of the first.
        if (!busy_now) {
            _scan_files();
        }
    });
    column->addWidget(
        _create_folder_row(QStringLiteral("扫描文件夹："), source_entry, source_browse));

    target_entry = make_entry(QStringLiteral("选择分类后文件存放的位置（默认为扫描文件夹）"),
                              QStringLiteral("target_entry"));
    auto* target_browse = make_button(QStringLiteral("浏览..."), 13, QString(), 100, 40);
    target_browse->setObjectName(QStringLiteral("target_browse_btn"));
    target_browse->setAccessibleName(QStringLiteral("浏览目标文件夹"));
    connect(target_browse, &QPushButton::clicked, this, [this] { _browse_target(); });
    column->addWidget(
        _create_folder_row(QStringLiteral("目标文件夹："), target_entry, target_browse));
    return box;
}

QWidget* ClassifyPage::_create_folder_row(const QString& caption, QLineEdit* entry,
                                          QPushButton* browse) {
    auto* row = make_group();
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(make_label(caption, 13, true));
    auto* inputs = new QHBoxLayout();
    inputs->setSpacing(10);
    inputs->addWidget(entry, 1);
    inputs->addWidget(browse);
    column->addLayout(inputs);
    return row;
}

QWidget* ClassifyPage::_create_drop_zone() {
    // Clicking the zone works from the start, but it takes drops only after _init_dnd_later has
    // turned them on.
    drop_frame = new DropZone(this, nullptr);
    drop_frame->setObjectName(QStringLiteral("drop_frame"));
    drop_frame->setProperty("role", QStringLiteral("drop"));
    drop_frame->setFixedHeight(150);
    drop_frame->setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(drop_frame);
    column->setSpacing(5);
    column->addStretch(1);
    auto* icon = make_label(QStringLiteral("📂"), 32);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    drop_label = make_label(DEFAULT_DROP_TEXT, 14, false, QStringLiteral("text_light"));
    drop_label->setObjectName(QStringLiteral("drop_label"));
    drop_label->setAlignment(Qt::AlignCenter);
    column->addWidget(drop_label);
    column->addStretch(1);
    return drop_frame;
}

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
    // Keeps the layout behind result_rows at hand: _display_results appends its boxes there and
    // _clear_results empties it.
    result_list = make_list(QStringLiteral("result_list"), &result_rows);
    result_list->setMinimumHeight(100);
    column->addWidget(result_list, 1);
    return area;
}

QWidget* ClassifyPage::_create_progress() {
    progress_frame = new QFrame();
    progress_frame->setObjectName(QStringLiteral("progress_frame"));
    auto* column = new QVBoxLayout(progress_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    progress_label = make_label(QString(), 12, false, QStringLiteral("text"));
    progress_label->setObjectName(QStringLiteral("progress_label"));
    // A long reason wraps instead of widening the page past a small screen.
    progress_label->setWordWrap(true);
    column->addWidget(progress_label);
    progress_bar = new QProgressBar();
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, PROGRESS_STEPS);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(8);
    column->addWidget(progress_bar);
    return progress_frame;
}

QWidget* ClassifyPage::_create_buttons() {
    auto* row = make_group();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    scan_btn =
        make_button(QStringLiteral("🔍 扫描文件"), 14, QStringLiteral("primary"), 140, 42, true);
    scan_btn->setObjectName(QStringLiteral("scan_btn"));
    classify_btn =
        make_button(QStringLiteral("✅ 开始分类"), 14, QStringLiteral("success"), 140, 42, true);
    classify_btn->setObjectName(QStringLiteral("classify_btn"));
    stop_btn =
        make_button(QStringLiteral("⏹ 停止"), 14, QStringLiteral("danger"), 100, 42, true);
    stop_btn->setObjectName(QStringLiteral("stop_btn"));
    // Hidden while the page is idle; _set_busy shows it for the length of a job.
    stop_btn->setVisible(false);
    clear_btn =
        make_button(QStringLiteral("🗑️ 清空结果"), 14, QStringLiteral("outline"), 120, 45);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    layout->addWidget(scan_btn);
    layout->addWidget(classify_btn);
    layout->addWidget(stop_btn);
    layout->addStretch(1);
    undo_btn = make_button(QStringLiteral("↩️ 撤销上次整理"), 14,
                           QStringLiteral("outline"), 150, 45);
    undo_btn->setObjectName(QStringLiteral("undo_btn"));
    layout->addWidget(undo_btn);
    layout->addWidget(clear_btn);
    connect(undo_btn, &QPushButton::clicked, this, [this] { _undo_last_run(); });
    connect(stop_btn, &QPushButton::clicked, this, [this] { _stop_work(); });
    connect(scan_btn, &QPushButton::clicked, this, [this] { _scan_files(); });
    connect(classify_btn, &QPushButton::clicked, this, [this] { _classify_files(); });
    connect(clear_btn, &QPushButton::clicked, this, [this] { _clear_results(); });
    return row;
}

// ---- drag and drop -------------------------------------------------------------------------

void ClassifyPage::_setup_drag_drop() {
    // During construction the page may not be inside its final window yet, and window() would then
    // give the wrong one. The short delay lets the owner finish its setup; passing the page as
    // context cancels the call if the page is destroyed before.
    QTimer::singleShot(100, this, [this] { _init_dnd_later(); });
}

void ClassifyPage::_init_dnd_later() {
    const QVariant flag = window()->property("has_dnd");
    // A window that lacks the property gives an invalid value and counts as one without drag and
    // drop. Choosing by click or by typing still works then.
    if (!flag.isValid() || !flag.toBool()) {
        print_line(QStringLiteral("⚠ 主窗口不支持拖放，将使用点击选择方式"));
        return;
    }
    drop_frame->setAcceptDrops(true);
    print_line(QStringLiteral("✓ 拖放功能初始化成功"));
}

// Used for the hovering mouse and, through _on_drag_enter, for a drag above the zone, so both look
// the same. The event itself is not needed.
void ClassifyPage::_on_drop_enter(QEvent*) {
    set_style_property(drop_frame, "role", QStringLiteral("drop_hot"));
}

void ClassifyPage::_on_drop_leave(QEvent*) {
    set_style_property(drop_frame, "role", QStringLiteral("drop"));
}

void ClassifyPage::_on_drag_enter(QEvent* event) {
    _on_drop_enter(event);
}

void ClassifyPage::_on_drag_leave(QEvent* event) {
    _on_drop_leave(event);
}

void ClassifyPage::_on_drop(QDropEvent* event) {
    try {
        const QList<QUrl> urls = event->mimeData()->urls();
        if (!urls.isEmpty()) {
            const QUrl& first = urls.first();
            // The path is written with native separators, like the one from the folder dialog. A
            // URL that is not local is kept as text; it fails both checks below unless it names
            // something on disk, and is then reported as invalid.
            const QString path = first.isLocalFile() ? QDir::toNativeSeparators(first.toLocalFile())
                                                     : first.toString();
            const QFileInfo info(path);
            if (info.isDir()) {
                _take_scan_folder(path, QStringLiteral("✓ 已选择: "));
                print_line(QStringLiteral("拖放文件夹成功: %1").arg(path));
            } else if (info.exists()) {
                // A dropped file stands for the folder it lies in: dropping "D:\docs\a.pdf"
                // selects "D:\docs".
                const QString parent = QDir::toNativeSeparators(info.path());
                _take_scan_folder(parent, QStringLiteral("✓ 已选择: "));
                print_line(QStringLiteral("拖放文件所在目录: %1").arg(parent));
            } else {
                print_line(QStringLiteral("无效路径: %1").arg(path));
            }
        }
    } catch (const std::exception& error) {
        print_line(QStringLiteral("拖放处理错误: %1").arg(QString::fromUtf8(error.what())));
    }
    // Qt sends no leave event after a drop, so the highlight has to be taken off here. It stands
    // outside the try block so that it also goes after an error.
    _on_drag_leave(event);
}

void ClassifyPage::_take_scan_folder(const QString& folder, const QString& zone_text) {
    // The comparison must come before setText, which would make both sides equal. The clearing
    // must also come before the label is set at the end, because _clear_results puts the default
    // text back into the zone. Choosing the same folder again keeps the preview.
    if (folder != source_entry->text()) {
        _clear_results();  // a preview belongs to the folder it was made of
    }
    source_entry->setText(folder);
    // An empty target follows the scanned folder; a target that is already filled in is kept, even
    // when another folder is chosen for scanning.
    if (target_entry->text().isEmpty()) {
        target_entry->setText(folder);
    }
    drop_label->setText(zone_text + folder_name(folder));
}

// ---- options and choosers ------------------------------------------------------------------

void ClassifyPage::_on_mode_change() {
    // checkedButton() is not null here: the group is exclusive and one of its buttons was checked
    // when the header was built. The resulting word goes to the classifier as the mode of the next
    // run.
    mode = mode_var->checkedButton()->objectName() == QStringLiteral("move_radio")
               ? QStringLiteral("move")
               : QStringLiteral("copy");
}

void ClassifyPage::_on_deep_scan_change() {
    // Read when a scan starts: ticking the box during a scan or under a finished preview has no
    // effect until the next scan.
    deep_scan = deep_scan_var->isChecked();
}

QString ClassifyPage::_chooser_start(const QLineEdit* entry) const {
    return chooser_start(entry->text());
}

void ClassifyPage::_browse_source() {
    const QString folder =
        choose_folder(this, QStringLiteral("选择要扫描的文件夹"), _chooser_start(source_entry));
    if (folder.isEmpty()) {
        return;
    }
    // The dialog returns "/" as separator. Dropped folders are converted in the same way, so
    // _take_scan_folder sees one spelling and does not take the same folder for another one.
    _take_scan_folder(QDir::toNativeSeparators(folder), QStringLiteral("已选择: "));
}

void ClassifyPage::_browse_target() {
    const QString folder =
        choose_folder(this, QStringLiteral("选择目标文件夹"), _chooser_start(target_entry));
    if (!folder.isEmpty()) {
        target_entry->setText(QDir::toNativeSeparators(folder));
    }
}

// ---- scan, preview and sorting -------------------------------------------------------------

void ClassifyPage::_set_progress(double fraction) {
    // Adding 0.5 rounds to the nearest step: 2/3 gives 666.67 + 0.5, cut to 667. This holds for
    // fractions from 0 upwards.
    progress_bar->setValue(static_cast<int>(fraction * PROGRESS_STEPS + 0.5));
}

void ClassifyPage::_set_progress_text(const QString& text) {
    _show_message(text);
}

// Runs work as the job and keeps done for the finished handler. There is one slot for done, so no
// other job may be running. It is filled before the start, so that it is there however soon the
// job ends. The undo summary of an earlier job is dropped: should this one fail, the button is set
// from the history instead.
void ClassifyPage::_start_work(WorkJob::Work work, std::function<void(const QVariant&)> done) {
    job_done = std::move(done);
    run_after_work.reset();
    job->start(std::move(work));
}

void ClassifyPage::_scan_files() {
    const QString folder = pasted_path(source_entry->text());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // Cleared before the message is shown, since _clear_results empties the label that carries
        // the message.
        _clear_results();
        _show_message(folder.isEmpty() ? QStringLiteral("请先选择要扫描的文件夹")
                                       : QStringLiteral("选择的路径不是有效的文件夹"),
                      QStringLiteral("error"));
        return;
    }
    _clear_results();
    _set_busy(true);
    // Set after _set_busy, which puts the idle caption back on the button in either direction.
    scan_btn->setText(QStringLiteral("扫描中..."));
    _set_progress_text(QStringLiteral("正在扫描文件..."));
    // The job works with copies of the folder and the option taken now, so changes made on the
    // page while it runs cannot reach it.
    const bool deep = deep_scan;
    _start_work(
        [this, folder, deep](WorkJob& work) {
            // The job collects its output in this object and leaves files and preview alone;
            // _scan_done takes them over once the job has ended, so the page never shows a
            // half-filled list.
            ScanDone done;
            done.files = classifier.scan_files(folder, deep, [&work](int current, int total) {
                work.report(current, total,
                            QStringLiteral("正在扫描... %1/%2").arg(current).arg(total),
                            current == total);
            });
            done.preview = make_preview(done.files);
            done.report = classifier.last_scan_report();
            done.stopped = classifier.was_stopped();
            // Reading the history can take a while after a large run: the worker does it.
            done.undoable = classifier.last_run();
            return QVariant::fromValue(std::move(done));
        },
        [this, folder](const QVariant& result) { _scan_done(folder, result.value<ScanDone>()); });
}

void ClassifyPage::_scan_done(const QString& folder, ScanDone done) {
    // Must stand before _set_busy(false), which updates the undo button: the summary read by the
    // job is used there, and the history need not be read again on the page's side.
    run_after_work = done.undoable;
    _set_busy(false);
    // An edit made during the scan clears nothing, because files is still empty then. This
    // comparison catches it, with the text passed through pasted_path as at the start, so that
    // both sides have the same form.
    if (pasted_path(source_entry->text()) != folder) {
        _clear_results();  // another folder was chosen meanwhile: this preview is not its own
        return;
    }
    // A stopped scan may have seen just a part of the folder, so its list is dropped and not
    // offered for sorting.
    if (done.stopped) {
        _clear_results();
        _set_progress_text(QStringLiteral("扫描已停止"));
        return;
    }
    scan_report = done.report;
    // Nothing was taken over yet at this point: files is still empty from the start of the scan,
    // and the sort button stays off.
    if (!scan_report.error.isEmpty()) {
        _show_message(QStringLiteral("无法读取文件夹: %1").arg(scan_report.error),
                      QStringLiteral("error"));
        return;
    }
    files = std::move(done.files);
    preview = std::move(done.preview);
    preview_rules = classifier.rules_generation();
    _display_results();
    _set_progress_text(_scan_summary());
    _set_progress(1.0);
    // The preview's count decides, not files.size(): a folder may hold files of which none is to
    // be sorted, and then there is nothing to start.
    const bool sortable = preview.sortable > 0;
    classify_btn->setEnabled(sortable);
    if (sortable) {
        classify_btn->setFocus();  // the next step, for keyboard users
    }
}

// Joins up to three parts into one sentence. With 12 files, 2 of them left alone, and 1 unreadable
// folder, all three appear; a part whose count is 0 is left out.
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

// Rules may change while another page is in front. Checking on each show brings the preview up to
// date when the user comes back, without a new scan.
void ClassifyPage::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    _follow_rules();
}

// Rules changed since the preview was made: its files go to the categories the rules now give.
void ClassifyPage::_follow_rules() {
    // During a job nothing is recomputed; the next show catches up. An unchanged generation number
    // means the shown categories still hold, so the rows are not rebuilt for nothing.
    if (files.isEmpty() || busy_now || classifier.rules_generation() == preview_rules) {
        return;
    }
    for (FileItem& item : files) {
        // Category and target folder follow from the name alone. Path and size stay as scanned, so
        // the folder need not be read again. The preview groups by category and therefore has to
        // be rebuilt after this loop.
        std::tie(item.category, item.target_folder) = classifier.get_file_category(item.name);
    }
    preview_rules = classifier.rules_generation();
    preview = make_preview(files);
    _display_results();
}

void ClassifyPage::_work_failed(const QString& error) {
    _set_busy(false);
    // Has to follow _set_busy, which turns the button off. After a failed scan files is empty, so
    // the button stays off.
    classify_btn->setEnabled(!files.isEmpty());
    _show_message(QStringLiteral("操作失败: %1").arg(error), QStringLiteral("error"));
}

// Switches between idle and busy. Both directions restore the captions and turn sorting off, so a
// caller sets its own caption or enables classify_btn after this call, not before. busy_now is set
// first because _update_undo_button reads it.
void ClassifyPage::_set_busy(bool busy) {
    busy_now = busy;
    scan_btn->setEnabled(!busy);
    scan_btn->setText(QStringLiteral("🔍 扫描文件"));
    classify_btn->setEnabled(false);
    classify_btn->setText(QStringLiteral("✅ 开始分类"));
    stop_btn->setVisible(busy);
    _update_undo_button();
}

void ClassifyPage::_stop_work() {
    // This just asks for the stop and returns. The page stays busy until the job has ended and its
    // finished signal arrives.
    classifier.request_stop();
}

// Returns once no job is running any more. The stop is requested before the wait; without it the
// wait would last as long as the whole run. With no job it does nothing.
void ClassifyPage::end_work() {
    if (job->running()) {
        _stop_work();
        job->wait();
    }
}

QString ClassifyPage::_get_category_icon(const QString& category) {
    return category_icon(category);
}

void ClassifyPage::_display_results() {
    // The old rows go first, so the method can be called again for the same files, as
    // _follow_rules does.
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
        // Created empty because the text is cut to fit the label's own font, which is known once
        // make_label has set it. The width limit covers the name, not the bullet before it; the
        // tooltip carries the full path.
        auto* line = make_label(QString(), 11, false, QStringLiteral("text_light"));
        line->setText(
            QStringLiteral("    • ") +
            QFontMetrics(line->font()).elidedText(item.name, Qt::ElideMiddle, PREVIEW_NAME_WIDTH));
        line->setToolTip(item.path);
        line->setObjectName(QStringLiteral("file_line"));
        column->addWidget(line);
    }
    // A category of PREVIEW_LINES + 3 files gets a line saying 3 more, one of exactly
    // PREVIEW_LINES gets none. The number is right as long as category.first holds the first
    // PREVIEW_LINES files.
    if (category.count > PREVIEW_LINES) {
        auto* more =
            make_label(QStringLiteral("    ... 还有 %1 个文件").arg(category.count - PREVIEW_LINES),
                       11, false, QStringLiteral("text_light"));
        more->setObjectName(QStringLiteral("more_line"));
        column->addWidget(more);
    }
    return box;
}

void ClassifyPage::_classify_files() {
    const QString source = pasted_path(source_entry->text());
    const QString target_text = pasted_path(target_entry->text());
    // An empty target means sorting inside the scanned folder, as the field's placeholder says.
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
    // A relative path would be resolved against the working directory, a place the user did not
    // choose.
    if (!QDir::isAbsolutePath(target)) {
        _show_message(QStringLiteral("目标文件夹必须是完整路径"), QStringLiteral("error"));
        return;
    }
    // Kept for the result window's open button, as the target field can be edited while the run
    // goes on.
    run_target = target;
    _set_busy(true);
    classify_btn->setText(QStringLiteral("分类中..."));
    _set_progress(0.0);
    const QList<FileItem> records = files;  // a clear during the run must not touch the run
    const QString run_mode = mode;
    _start_work(
        [this, records, target, run_mode](WorkJob& work) {
            // The bar moves by files and, inside a large copy, by its bytes.
            const double total = std::max<qsizetype>(records.size(), 1);
            int done = 0;
            // Turns a number of files, which may have a fraction, into bar steps. With 4 files, 2
            // of them done and 50 of 200 bytes of the third copied, 2.25 / 4 * 1000 gives step
            // 562. The lower limit of 1 on total avoids a division by zero.
            const auto report = [&work, total](double files, const QString& name, bool last) {
                work.report(static_cast<int>(files / total * PROGRESS_STEPS), PROGRESS_STEPS,
                            QStringLiteral("正在处理: %1").arg(name), last);
            };
            RunDone ran;
            ran.result = classifier.classify_files(
                records, target, run_mode,
                [&](int current, int count, const QString& name) {
                    done = current;
                    report(current, name, current == count);
                },
                [&](const QString& name, qint64 copied, qint64 size) {
                    // The file in progress adds its copied share to the finished ones. An empty
                    // file has no share to compute and counts as whole.
                    report(done + (size > 0 ? static_cast<double>(copied) / size : 1.0), name,
                           false);
                });
            ran.undoable = classifier.last_run();
            return QVariant::fromValue(std::move(ran));
        },
        [this](const QVariant& ran) { _classify_done(ran.value<RunDone>()); });
}

void ClassifyPage::_classify_done(const RunDone& ran) {
    const ClassificationResult& result = ran.result;
    // Handed over before the busy state ends, as in _scan_done, so the undo button offers the run
    // just made.
    run_after_work = ran.undoable;
    _set_busy(false);
    if (!result.not_recorded.isEmpty()) {
        // Nothing was touched: the records still hold, and the run may be started again.
        classify_btn->setEnabled(!files.isEmpty());
        _set_progress(0.0);
        _show_message(QStringLiteral("⚠️ 无法记录本次整理，未做任何改动：%1")
                          .arg(result.not_recorded),
                      QStringLiteral("error"));
        return;
    }
    // The records describe what was there before the run: only a new scan may sort again.
    classify_btn->setEnabled(false);
    _show_result_dialog(result);
    _set_progress(1.0);
    // Several of these marks can be set for one run; the first that matches gives the message,
    // from the most specific reason to the most general. A stopped run that also had 3 failures is
    // reported as stopped here, and the failures are left to the result window.
    if (result.journal_failed) {
        _show_message(QStringLiteral("⚠️ 无法继续记录，整理已停止"),
                      QStringLiteral("error"));
    } else if (!result.stop_reason.isEmpty()) {
        _show_message(QStringLiteral("⚠️ 整理已停止：%1").arg(result.stop_reason),
                      QStringLiteral("error"));
    } else if (result.stopped) {
        _set_progress_text(QStringLiteral("分类已停止"));
    } else if (result.fail_count > 0) {
        _show_message(
            QStringLiteral("⚠️ 分类完成，%1 个文件失败").arg(result.fail_count),
            QStringLiteral("error"));
    } else {
        _set_progress_text(QStringLiteral("分类完成！"));
    }
}

void ClassifyPage::_show_result_dialog(const ClassificationResult& result) {
    QString heading = QStringLiteral("✅ 分类完成");
    if (result.stopped) {
        heading = QStringLiteral("⏹ 分类已停止");
    } else if (result.fail_count > 0) {
        heading = QStringLiteral("⚠️ 分类完成，%1 个文件失败").arg(result.fail_count);
    }
    // A copy for the window's button: a later run changes run_target, but this window must still
    // open the folder of its own run.
    const QString target = run_target;
    QDialog* dialog = show_result_window(
        this, {QStringLiteral("分类结果"), heading, true, [this, target] { open_folder(target); }},
        result);
    dialog->setObjectName(QStringLiteral("result_dialog"));
}

// Brings the page back to its state before a scan, except for the two folder fields and the
// options. Data and rows go together, so no row outlives its file. Calling it with nothing to
// clear is harmless. As it also empties the message, new messages are set after it.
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

void ClassifyPage::_show_message(const QString& message, const QString& msg_type) {
    progress_label->setText(message);
    // The tone is set with each message, so the red of an earlier error does not stay on the next
    // normal text. A type other than "error" counts as normal.
    set_style_property(
        progress_label, "tone",
        msg_type == QStringLiteral("error") ? QStringLiteral("danger") : QStringLiteral("text"));
    // On a small screen the message lies below the visible part of the page: it is scrolled to
    // once the layout has placed it.
    QMetaObject::invokeMethod(
        this, [this] { main_scroll->ensureWidgetVisible(progress_label, 0, 10); },
        Qt::QueuedConnection);
}

void ClassifyPage::_update_undo_button() {
    std::optional<RunSummary> run;
    // While a job runs, no run is looked up and the button is off. Otherwise a summary handed over
    // by a job or by show_undoable is used once and emptied, so that a later update asks the
    // history again and does not show an old answer.
    if (!busy_now) {
        run = run_after_work ? std::exchange(run_after_work, std::nullopt).value()
                             : classifier.last_run();
    }
    undo_btn->setEnabled(run.has_value());
    if (!run) {
        undo_btn->setToolTip(QString());
        return;
    }
    const QString text = describe_run(*run);
    // A tooltip that looks like markup is shown as markup: a folder name never is.
    undo_btn->setToolTip(
        Qt::mightBeRichText(text) ? QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()) : text);
}

void ClassifyPage::show_undoable(const std::optional<RunSummary>& run) {
    // Ignored during a job: its ending step sets the button anyway, from a history read at that
    // time.
    if (busy_now) {
        return;
    }
    run_after_work = run;
    _update_undo_button();
}

void ClassifyPage::_undo_last_run() {
    // Read again: another process may have added a run since the button was last updated.
    const std::optional<RunSummary> run = classifier.last_run();
    // The run is gone from the history by now: updating the button turns it off, and no question
    // is asked.
    if (!run) {
        _update_undo_button();
        return;
    }
    // The question says what undoing will do: moved files go back, while for a copying run the
    // copies are deleted and the originals stay.
    const QString detail =
        run->move ? QStringLiteral("%1 个文件将移回原位置").arg(run->file_count)
                  : QStringLiteral("将删除 %1 个副本，原文件保留").arg(run->file_count);
    QDialog* window = show_confirmation(
        this,
        {QStringLiteral("确认撤销"),
         QStringLiteral("确定要撤销 %1 的整理吗？\n%2").arg(run_time(*run), detail),
         QStringLiteral("确定撤销")},
        [this](QDialog* confirm_window) {
            confirm_window->close();
            _confirm_undo();
        });
    window->setObjectName(QStringLiteral("confirm_undo_dialog"));
}

void ClassifyPage::_confirm_undo() {
    // Read before _set_busy turns the button off; afterwards the answer would be false each time.
    // It travels through the closing step to _undo_done.
    const bool could_sort = classify_btn->isEnabled();
    _set_busy(true);
    _set_progress(0.0);
    _set_progress_text(QStringLiteral("撤销中... (0/0)"));
    _start_work(
        [this](WorkJob& work) {
            RunDone undone;
            undone.result =
                classifier.undo_last_run([&work](int current, int total, const QString&) {
                    work.report(current, total,
                                QStringLiteral("撤销中... (%1/%2)").arg(current).arg(total),
                                current == total);
                });
            // Read after the undo, so it gives the run that is now the last one, and the button
            // can offer that next or turn off if there is none.
            undone.undoable = classifier.last_run();
            return QVariant::fromValue(std::move(undone));
        },
        [this, could_sort](const QVariant& undone) {
            _undo_done(could_sort, undone.value<RunDone>());
        });
}

void ClassifyPage::_undo_done(bool could_sort, const RunDone& undone) {
    const ClassificationResult& result = undone.result;
    run_after_work = undone.undoable;
    _set_busy(false);
    // Puts the button back as it was before the undo, after _set_busy has turned it off.
    classify_btn->setEnabled(could_sort);
    // The empty last member passes no folder action: unlike a sorting run, an undo has no single
    // target folder to open.
    QDialog* dialog = show_result_window(this,
                                         {QStringLiteral("撤销结果"),
                                          result.stopped ? QStringLiteral("⏹ 撤销已停止")
                                                         : QStringLiteral("↩️ 撤销完成"),
                                          true,
                                          {}},
                                         result);
    dialog->setObjectName(QStringLiteral("undo_result_dialog"));
    _set_progress(1.0);
    _set_progress_text(result.stopped ? QStringLiteral("撤销已停止") : QStringLiteral("撤销完成"));
}
