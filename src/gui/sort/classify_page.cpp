// The sorting page: its parts put together, busy and idle, and the rules followed while shown.
#include "gui/sort/classify_page.h"
#include "core/sort/companions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>

#include "core/history/history.h"
#include "core/platform/console.h"
#include "gui/tables/result_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/path_entry.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"

#include "gui/sort/classify_page_parts.h"

ClassifyPage::ClassifyPage(QWidget* parent, RuleStore& rules, History& history)
    : Page(parent), rules(rules), history(history) {
    setObjectName(QStringLiteral("classify_page"));
    setProperty("role", QStringLiteral("page"));
    choose_folder = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    open_folder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    job = new WorkJob(this);
    connect(job, &WorkJob::progress, this, [this](int current, int total, const QString& text) {
        _set_progress(total > 0 ? static_cast<double>(current) / total : 0.0);
        _set_progress_text(text);
    });
    _create_widgets();
    _look_up_undoable();
    _setup_drag_drop();
    source_entry->setFocus();  // typing or pasting a folder is the first thing to do
}

// One column without a scroll area: on a laptop screen the preview shrinks to its minimum, the
// drop zone to a strip, and the options, the message, the progress bar and the action row stay
// in sight.
void ClassifyPage::_create_widgets() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(0);
    column->addWidget(_create_header());
    column->addSpacing(6);
    column->addWidget(_create_folder_box());
    column->addSpacing(6);
    column->addWidget(_create_drop_zone());
    drop_gap = new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(drop_gap);
    column->addWidget(_create_results_area(), 1);
    column->addSpacing(6);
    column->addWidget(_create_progress());
    buttons_gap = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(buttons_gap);
    column->addWidget(_create_buttons());
}

QWidget* ClassifyPage::_create_header() {
    auto* header = make_group();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    page_title = make_label(QStringLiteral("📁 文件分类整理"), 22, true, QStringLiteral("text"));
    page_title->setObjectName(QStringLiteral("page_title"));
    row->addWidget(page_title);
    row->addStretch(1);
    // The mode over what becomes of duplicates, the scan options beside them: the row keeps
    // about the width it had.
    auto* choices = new QGridLayout();
    choices->setHorizontalSpacing(0);
    choices->setVerticalSpacing(2);
    choices->addWidget(make_label(QStringLiteral("操作模式："), 13), 0, 0);
    choices->addWidget(make_label(QStringLiteral("重复文件："), 13), 1, 0);
    choices->setColumnMinimumWidth(1, 10 + 10);
    auto* move_radio = new QRadioButton(QStringLiteral("移动文件"));
    move_radio->setObjectName(QStringLiteral("move_radio"));
    auto* copy_radio = new QRadioButton(QStringLiteral("复制文件"));
    copy_radio->setObjectName(QStringLiteral("copy_radio"));
    mode_var = new QButtonGroup(this);
    mode_var->addButton(move_radio);
    mode_var->addButton(copy_radio);
    copy_radio->setChecked(true);
    deep_scan_var = new QCheckBox(QStringLiteral("深度扫描"));
    deep_scan_var->setObjectName(QStringLiteral("deep_scan_var"));
    keep_folders_var = new QCheckBox(QStringLiteral("保留子文件夹结构"));
    keep_folders_var->setObjectName(QStringLiteral("keep_folders_var"));
    keep_folders_var->setEnabled(false);  // only a deep scan has subfolders to keep
    keep_folders_var->setToolTip(
        QStringLiteral("深度扫描时，文件在目标分类文件夹下保留原来的子文件夹"));
    duplicates_var = new QComboBox();
    duplicates_var->setObjectName(QStringLiteral("duplicates_var"));
    for (const EnumWord<DuplicateChoice>& choice : DUPLICATE_CHOICES) {
        duplicates_var->addItem(QString::fromUtf8(choice.text), static_cast<int>(choice.value));
    }
    duplicates_var->setToolTip(
        QStringLiteral("内容完全相同的文件：照常整理、留在原处，或移到目标中的「重复文件」文件夹"));
    keep_var = new QComboBox();
    keep_var->setObjectName(QStringLiteral("keep_var"));
    // "保留：" says what the box chooses; the choice keeps its room while it does not apply, so
    // the options row never shifts.
    keep_var->addItem(KEEP_LABEL + text_of(KEEP_KINDS, KeepKind::oldest),
                      static_cast<int>(KeepKind::oldest));
    keep_var->addItem(KEEP_LABEL + text_of(KEEP_KINDS, KeepKind::sorted),
                      static_cast<int>(KeepKind::sorted));
    keep_var->addItem(KEEP_LABEL + text_of(KEEP_KINDS, KeepKind::in_folders) + QStringLiteral("…"),
                      static_cast<int>(KeepKind::in_folders));
    QSizePolicy kept_room = keep_var->sizePolicy();
    kept_room.setRetainSizeWhenHidden(true);
    keep_var->setSizePolicy(kept_room);
    // Narrow: a chosen folder's long name is elided in the box, whole in its list.
    keep_var->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    keep_var->setMinimumContentsLength(6);
    keep_var->setToolTip(
        QStringLiteral("保留哪一个：最早的文件、已整理到目标分类文件夹中的文件，或所选文件夹中的文"
                       "件；其余为重复文件"));
    keep_var->hide();
    similar_var = new QComboBox();
    similar_var->setObjectName(QStringLiteral("similar_var"));
    for (const EnumWord<SimilarChoice>& choice : SIMILAR_CHOICES) {
        similar_var->addItem(QString::fromUtf8(choice.text), static_cast<int>(choice.value));
    }
    similar_var->setToolTip(
        QStringLiteral("缩小、重新压缩或略微裁剪过的同一张照片：每组保留像素最多的一张，其余留在"
                       "原处或移到目标中的「相似照片」文件夹"));
    similarity_var = new QComboBox();
    similarity_var->setObjectName(QStringLiteral("similarity_var"));
    for (const Similarity level : {Similarity::strict, Similarity::normal, Similarity::loose}) {
        similarity_var->addItem(QStringLiteral("相似程度：") + text_of(SIMILARITIES, level),
                                static_cast<int>(level));
    }
    similarity_var->setCurrentIndex(similarity_var->findData(static_cast<int>(Similarity::normal)));
    similarity_var->setToolTip(
        QStringLiteral("严格：几乎一样才算相似；一般；宽松：连拍等更不一样的也算"));
    QSizePolicy level_room = similarity_var->sizePolicy();
    level_room.setRetainSizeWhenHidden(true);
    similarity_var->setSizePolicy(level_room);
    similarity_var->hide();
    albums_var = new QComboBox();
    albums_var->setObjectName(QStringLiteral("albums_var"));
    for (const EnumWord<AlbumStyle>& style : ALBUM_STYLES) {
        albums_var->addItem(QString::fromUtf8(style.text), static_cast<int>(style.value));
    }
    albums_var->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    albums_var->setToolTip(
        QStringLiteral("相册保持完整：子文件夹中的文件不再按日期分；相册在前：分类/子文件夹/日期；"
                       "日期在前：分类/日期/子文件夹"));
    for (QWidget* option :
         {static_cast<QWidget*>(move_radio), static_cast<QWidget*>(copy_radio),
          static_cast<QWidget*>(deep_scan_var), static_cast<QWidget*>(keep_folders_var),
          static_cast<QWidget*>(duplicates_var), static_cast<QWidget*>(keep_var),
          static_cast<QWidget*>(similar_var), static_cast<QWidget*>(similarity_var),
          static_cast<QWidget*>(albums_var)}) {
        set_font(option, 13);
        option->setCursor(Qt::PointingHandCursor);
    }
    remove_empty_var = new QCheckBox(QStringLiteral("整理后删除空文件夹"));
    remove_empty_var->setObjectName(QStringLiteral("remove_empty_var"));
    remove_empty_var->setToolTip(
        QStringLiteral("移动后删除因此变空的子文件夹（扫描的文件夹本身不删），撤销时恢复"));
    remove_empty_var->setEnabled(false);  // only a move leaves folders empty
    set_font(remove_empty_var, 13);
    remove_empty_var->setCursor(Qt::PointingHandCursor);
    auto* modes = new QHBoxLayout();
    modes->addWidget(move_radio);
    modes->addSpacing(10);
    modes->addWidget(copy_radio);

    modes->addStretch(1);
    choices->addLayout(modes, 0, 2);
    auto* duplicate_choices = new QHBoxLayout();
    duplicate_choices->addWidget(duplicates_var);
    duplicate_choices->addWidget(keep_var);
    choices->addLayout(duplicate_choices, 1, 2);
    choices->addWidget(make_label(QStringLiteral("相似照片："), 13), 2, 0);
    auto* similar_choices = new QHBoxLayout();
    similar_choices->addWidget(similar_var);
    similar_choices->addWidget(similarity_var);
    similar_choices->addStretch(1);
    choices->addLayout(similar_choices, 2, 2);
    row->addLayout(choices);
    row->addSpacing(20);
    // The two scan options one above the other: the row keeps the width it had.
    auto* scan_options = new QVBoxLayout();
    scan_options->setSpacing(2);
    scan_options->addWidget(deep_scan_var);
    scan_options->addWidget(keep_folders_var);
    // With the scan's options, so that the choices beside them keep three rows.
    scan_options->addWidget(remove_empty_var);
    row->addLayout(scan_options);
    // Below the two boxes it belongs to, only while it applies.
    albums_box = new QWidget();
    albums_box->setObjectName(QStringLiteral("albums_box"));
    auto* albums_row = new QHBoxLayout(albums_box);
    albums_row->setContentsMargins(0, 0, 0, 0);
    albums_row->addWidget(make_label(QStringLiteral("子文件夹与日期："), 13));
    albums_row->addWidget(albums_var);
    albums_box->hide();
    scan_options->addWidget(albums_box);
    connect(mode_var, &QButtonGroup::buttonClicked, this, [this] { _on_mode_change(); });
    connect(deep_scan_var, &QCheckBox::toggled, this, [this] { _on_deep_scan_change(); });
    connect(keep_folders_var, &QCheckBox::toggled, this, [this](bool checked) {
        keep_folders = checked;
        _update_albums_box();
    });
    connect(keep_var, &QComboBox::activated, this, [this] { _on_keep_change(); });
    connect(remove_empty_var, &QCheckBox::toggled, this,
            [this](bool checked) { remove_empty_folders = checked; });
    connect(albums_var, &QComboBox::currentIndexChanged, this,
            [this] { albums = static_cast<AlbumStyle>(albums_var->currentData().toInt()); });
    connect(duplicates_var, &QComboBox::currentIndexChanged, this,
            [this] { _on_duplicates_change(); });
    connect(similar_var, &QComboBox::currentIndexChanged, this, [this] { _on_similar_change(); });
    connect(similarity_var, &QComboBox::currentIndexChanged, this, [this] {
        similarity = static_cast<Similarity>(similarity_var->currentData().toInt());
        similar_marked = false;  // the sets were made for another distance
        _on_similar_change();
    });
    return header;
}

void ClassifyPage::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    _fit_drop_zone();
    _follow_rules();
}

void ClassifyPage::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _fit_drop_zone();
}

// Once a folder is chosen, a window lower than its nominal size gives the drop zone's room to
// the preview: the zone goes, and a folder dropped anywhere on the page is taken instead. A page
// too narrow for the title beside the options (a laptop's screen at 150 %) leaves the title out:
// the options keep their words whole.
void ClassifyPage::_fit_drop_zone() {
    page_title->setVisible(width() >= page_title->sizeHint().width() + OPTIONS_ROW_WIDTH);
    // A low window puts the two folder fields side by side: the preview keeps its lines.
    // Their buttons then say only "…", with the whole word for screen readers and on hover.
    const bool low = window()->height() < LOW_WINDOW_HEIGHT;
    folder_rows->setDirection(low ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (auto* browse : {findChild<QPushButton*>(QStringLiteral("source_browse_btn")),
                         findChild<QPushButton*>(QStringLiteral("target_browse_btn"))}) {
        browse->setText(low ? QStringLiteral("…") : QStringLiteral("浏览..."));
        browse->setToolTip(low ? QStringLiteral("浏览...") : QString());
        browse->setMinimumWidth(low ? 44 : 100);
    }
    // And the buttons and fields are lower.
    const std::pair<QPushButton*, int> buttons[] = {
        {scan_btn, 42}, {classify_btn, 42}, {stop_btn, 42}, {undo_btn, 45}, {clear_btn, 45}};
    for (const auto& [button, height] : buttons) {
        button->setFixedHeight(low ? LOW_BUTTON_HEIGHT : height);
    }
    result_list->setMinimumHeight(low ? LOW_PREVIEW_MIN_HEIGHT : PREVIEW_MIN_HEIGHT);
    drop_frame->setFixedHeight(low ? LOW_DROP_ZONE_HEIGHT : DROP_ZONE_HEIGHT);
    drop_icon->setVisible(!low);
    _fit_progress();
    const bool compact =
        !source_entry->text().isEmpty() && window()->height() < UI_CONFIG.window.height;
    drop_frame->setVisible(!compact);
    drop_gap->changeSize(0, compact ? 0 : 6, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout()->invalidate();
}

// A low window gives the preview two lines more: the duplicates' words go beside the progress
// words rather than on a line of their own, the progress bar shows only while work goes on, and
// the page's margins and the gap above the buttons narrow.
void ClassifyPage::_fit_progress() {
    const bool low = window()->height() < LOW_WINDOW_HEIGHT;
    progress_bar->setVisible(!low || busy_now);
    layout()->setContentsMargins(20, low ? 2 : 8, 20, low ? 2 : 8);
    buttons_gap->changeSize(0, low ? 2 : 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (duplicates_beside_progress != low) {
        duplicates_beside_progress = low;
        const bool shown = !duplicates_info->isHidden();  // a new parent hides it
        if (low) {
            results_column->removeWidget(duplicates_info);
            progress_row->addWidget(duplicates_info);
        } else {
            progress_row->removeWidget(duplicates_info);
            results_column->insertWidget(1, duplicates_info);
        }
        duplicates_info->setVisible(shown);
    }
}

void ClassifyPage::dragEnterEvent(QDragEnterEvent* event) {
    if (!takes_drop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void ClassifyPage::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    _on_drop(event);
}

// Rules changed since the preview was made: its files go to the categories the rules now give.
// Where that takes more than the extension (condition rules, dates, types by content), the
// folder is scanned again on the worker.
void ClassifyPage::_update_albums_box() {
    albums_box->setVisible(deep_scan && keep_folders && !rules.all_date_folders().empty());
}

void ClassifyPage::_follow_rules() {
    _update_albums_box();
    if (files.isEmpty() || busy_now || rules.generation() == preview_rules) {
        return;
    }
    if (keep_folders_used || rules.needs_rescan(files)) {
        _scan_files();
        return;
    }
    for (FileItem& item : files) {
        std::tie(item.category, item.target_folder) = rules.category_of(item.name);
    }
    attach_companions(files);
    duplicates_target.reset();  // their destination folders may have changed
    preview_rules = rules.generation();
    preview = make_preview(included_files());
    _display_results();
}

void ClassifyPage::set_busy(bool busy) {
    busy_now = busy;
    _fit_progress();
    scan_btn->setEnabled(!busy);
    scan_btn->setText(QStringLiteral("🔍 扫描文件"));
    classify_btn->setEnabled(false);
    classify_btn->setText(QStringLiteral("✅ 开始分类"));
    stop_btn->setVisible(busy);
    plan_btn->setEnabled(!busy && !files.isEmpty());
    _update_undo_button();
}

void ClassifyPage::end_work() {
    if (job->running()) {
        stop_work();
        job->wait();
    }
    // The looks for the undoable run read the history too.
    for (WorkJob* look : findChildren<WorkJob*>()) {
        look->wait();
    }
}

ClassifyPage::~ClassifyPage() {
    // The work uses the window's rules and history, which go before the job (a child) would
    // wait for it.
    end_work();
}
