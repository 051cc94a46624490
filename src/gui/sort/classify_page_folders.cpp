// The sorting page's folder fields: the folder to scan and the target, their choosers, the drop
// zone and the options.
#include "gui/sort/classify_page.h"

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
#include "gui/tables/result_dialog.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/path_entry.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"

#include "gui/sort/classify_page_parts.h"

namespace {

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
    const QString normal = QDir::fromNativeSeparators(folder);
    if (normal.endsWith(QLatin1Char('/'))) {
        return QString();
    }
    return normal.mid(normal.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

bool classify_page_parts::takes_drop(const QMimeData* mime) {
    const QList<QUrl> urls = mime->urls();
    return !urls.isEmpty() && urls.first().isLocalFile();
}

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
    if (!takes_drop(event->mimeData())) {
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

QWidget* ClassifyPage::_create_folder_box() {
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("folder_box"));
    box->setProperty("role", QStringLiteral("plain_panel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(15, 8, 15, 8);
    column->setSpacing(6);
    folder_rows = column;

    source_entry = make_entry(QStringLiteral("点击选择或拖放文件夹到此区域..."),
                              QStringLiteral("source_entry"));
    auto* source_browse = make_button(QStringLiteral("浏览..."), 13, QString(), 100, 40);
    source_browse->setObjectName(QStringLiteral("source_browse_btn"));
    source_browse->setAccessibleName(QStringLiteral("浏览扫描文件夹"));
    connect(source_browse, &QPushButton::clicked, this, [this] { _browse_source(); });
    // An edit of the folder makes the preview another folder's: it goes.
    connect(source_entry, &QLineEdit::textEdited, this, [this] {
        if (!files.isEmpty()) {
            _clear_results();
        }
    });
    connect(source_entry, &QLineEdit::returnPressed, this, [this] {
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
    // The caption beside its field: the box stays low enough for the preview on a laptop screen.
    auto* row = make_group();
    auto* inputs = new QHBoxLayout(row);
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->setSpacing(10);
    inputs->addWidget(make_label(caption, 13, true));
    inputs->addWidget(entry, 1);
    inputs->addWidget(browse);
    return row;
}

QWidget* ClassifyPage::_create_drop_zone() {
    drop_frame = new DropZone(this, nullptr);
    drop_frame->setObjectName(QStringLiteral("drop_frame"));
    drop_frame->setProperty("role", QStringLiteral("drop"));
    drop_frame->setFixedHeight(DROP_ZONE_HEIGHT);
    drop_frame->setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(drop_frame);
    column->setContentsMargins(10, 4, 10, 4);
    column->setSpacing(5);
    column->addStretch(1);
    drop_icon = make_label(QStringLiteral("📂"), 32);
    drop_icon->setObjectName(QStringLiteral("drop_icon"));
    drop_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(drop_icon);
    drop_label = make_label(DEFAULT_DROP_TEXT, 14, false, QStringLiteral("text_light"));
    drop_label->setObjectName(QStringLiteral("drop_label"));
    drop_label->setAlignment(Qt::AlignCenter);
    column->addWidget(drop_label);
    column->addStretch(1);
    connect(source_entry, &QLineEdit::textChanged, this, [this] { _fit_drop_zone(); });
    return drop_frame;
}

void ClassifyPage::_setup_drag_drop() {
    auto* later = new QTimer(this);
    later->setObjectName(QStringLiteral("drop_setup_timer"));
    later->setSingleShot(true);
    connect(later, &QTimer::timeout, this, [this] { _init_dnd_later(); });
    later->start(DROP_SETUP_DELAY_MS);
}

void ClassifyPage::_init_dnd_later() {
    const QVariant flag = window()->property("has_dnd");
    if (!flag.isValid() || !flag.toBool()) {
        print_line(QStringLiteral("⚠ 主窗口不支持拖放，将使用点击选择方式"));
        return;
    }
    drop_frame->setAcceptDrops(true);
    setAcceptDrops(true);  // the page too: its drop zone gives way on a low window
    print_line(QStringLiteral("✓ 拖放功能初始化成功"));
}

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
            const QString path = first.isLocalFile() ? QDir::toNativeSeparators(first.toLocalFile())
                                                     : first.toString();
            const QFileInfo info(path);
            if (info.isDir()) {
                _take_scan_folder(path, QStringLiteral("✓ 已选择: "));
                print_line(QStringLiteral("拖放文件夹成功: %1").arg(path));
            } else if (info.exists()) {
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
    _on_drag_leave(event);
}

void ClassifyPage::_take_scan_folder(const QString& folder, const QString& zone_text) {
    if (folder != source_entry->text()) {
        _clear_results();  // a preview belongs to the folder it was made of
    }
    source_entry->setText(folder);
    if (target_entry->text().isEmpty()) {
        target_entry->setText(folder);
    }
    drop_label->setText(zone_text + folder_name(folder));
    _fit_drop_zone();
}

void ClassifyPage::_on_mode_change() {
    mode = mode_var->checkedButton()->objectName() == QStringLiteral("move_radio")
               ? QStringLiteral("move")
               : QStringLiteral("copy");
    remove_empty_var->setEnabled(mode == QStringLiteral("move"));
}

void ClassifyPage::_on_deep_scan_change() {
    deep_scan = deep_scan_var->isChecked();
    keep_folders_var->setEnabled(deep_scan);
    _update_albums_box();
}

void ClassifyPage::_on_keep_change() {
    const auto kind = static_cast<KeepKind>(keep_var->currentData().toInt());
    KeepChoice chosen{kind};
    if (kind == KeepKind::in_folders) {
        const QString folder = choose_folder(this, QStringLiteral("选择要保留其中文件的文件夹"),
                                             _chooser_start(source_entry));
        if (folder.isEmpty()) {
            keep_var->setCurrentIndex(keep_var->findData(static_cast<int>(keep.kind)));
            return;  // nothing chosen: the choice stays as it was
        }
        chosen.folders = {QDir::cleanPath(folder)};
        // The folder by its name, as the user knows it; its whole path on hover.
        const QString shown = QFileInfo(chosen.folders.first()).fileName();
        keep_var->setItemText(
            keep_var->currentIndex(),
            KEEP_LABEL + text_of(KEEP_KINDS, KeepKind::in_folders) + QLatin1Char(' ') +
                (shown.isEmpty() ? QDir::toNativeSeparators(chosen.folders.first()) : shown));
        keep_var->setItemData(keep_var->currentIndex(),
                              QDir::toNativeSeparators(chosen.folders.first()), Qt::ToolTipRole);
    }
    if (chosen == keep) {
        return;
    }
    keep = chosen;
    duplicates_target.reset();  // the marks were made for another choice
    _on_duplicates_change();
}

void ClassifyPage::_on_duplicates_change() {
    duplicates = static_cast<DuplicateChoice>(duplicates_var->currentData().toInt());
    keep_var->setVisible(duplicates != DuplicateChoice::sort_as_usual);
    // Records a run has used are not looked at again: only a new scan may sort again.
    if (duplicates != DuplicateChoice::sort_as_usual && !duplicates_target && !files.isEmpty() &&
        !busy_now && classify_btn->isEnabled()) {
        _find_marks(true, similar != SimilarChoice::off);
        return;
    }
    if (!files.isEmpty()) {
        _display_results();  // the marks follow the choice
    }
}

void ClassifyPage::_on_similar_change() {
    similar = static_cast<SimilarChoice>(similar_var->currentData().toInt());
    similarity_var->setVisible(similar != SimilarChoice::off);
    if (similar != SimilarChoice::off && !similar_marked && !files.isEmpty() && !busy_now &&
        classify_btn->isEnabled()) {
        _find_marks(false, true);
        return;
    }
    if (!files.isEmpty()) {
        _display_results();
    }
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
    _take_scan_folder(QDir::toNativeSeparators(folder), QStringLiteral("已选择: "));
}

void ClassifyPage::_browse_target() {
    const QString folder =
        choose_folder(this, QStringLiteral("选择目标文件夹"), _chooser_start(target_entry));
    if (!folder.isEmpty()) {
        target_entry->setText(QDir::toNativeSeparators(folder));
    }
}
