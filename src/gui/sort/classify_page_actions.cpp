// The sorting page's action row and progress: the buttons, the bar, the message line and the undo
// button's state.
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
#include <QScrollBar>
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
#include "gui/work/work_job.h"

#include "gui/sort/classify_page_parts.h"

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
    progress_row = new QHBoxLayout();
    progress_row->setSpacing(10);
    progress_row->addWidget(progress_label, 1);
    column->addLayout(progress_row);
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
    classify_btn->setEnabled(false);  // until a scan has found something to sort
    stop_btn =
        make_button(QStringLiteral("⏹ 停止"), 14, QStringLiteral("danger"), 100, 42, true);
    stop_btn->setObjectName(QStringLiteral("stop_btn"));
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
    connect(stop_btn, &QPushButton::clicked, this, [this] { stop_work(); });
    connect(scan_btn, &QPushButton::clicked, this, [this] { _scan_files(); });
    connect(classify_btn, &QPushButton::clicked, this, [this] { _classify_files(); });
    connect(clear_btn, &QPushButton::clicked, this, [this] { _clear_results(); });
    return row;
}

void ClassifyPage::_set_progress(double fraction) {
    progress_bar->setValue(static_cast<int>(fraction * PROGRESS_STEPS + 0.5));
}

void ClassifyPage::_set_progress_text(const QString& text) {
    _show_message(text);
}

void ClassifyPage::_show_message(const QString& message, const QString& msg_type) {
    progress_label->setText(message);
    set_style_property(
        progress_label, "tone",
        msg_type == QStringLiteral("error") ? QStringLiteral("danger") : QStringLiteral("text"));
}

// The newest run is read from its journal on a worker of its own, so that a journal of 100,000
// files never holds the window as it first shows; the button waits until then. Work of the page
// that ends first brings a newer answer, and the look's is dropped.
void ClassifyPage::_look_up_undoable() {
    undo_btn->setEnabled(false);
    auto* look = new WorkJob(this);
    const bool started = look->run_then(
        this, [&history = history](WorkJob&) { return UndoableDone{history.latest_run()}; },
        [this, look](const Result<UndoableDone>& found) {
            if (!undoable_known && found) {
                show_undoable(found->undoable);
            }
            look->deleteLater();
        });
    if (!started) {
        look->deleteLater();  // never so: the job is new
    }
}

void ClassifyPage::_update_undo_button() {
    std::optional<RunSummary> run;
    if (!busy_now) {
        run = run_after_work ? std::exchange(run_after_work, std::nullopt).value()
                             : history.latest_run();
    }
    undo_btn->setEnabled(run.has_value());
    undo_target = run;
    if (!run) {
        undo_btn->setToolTip(QString());
        return;
    }
    const QString text = describe_run(*run) + QLatin1Char('\n') + run_line(*run);
    // A tooltip that looks like markup is shown as markup: a folder name never is.
    undo_btn->setToolTip(
        Qt::mightBeRichText(text)
            ? QStringLiteral("<p>%1</p>")
                  .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")))
            : text);
}

void ClassifyPage::show_undoable(const std::optional<RunSummary>& run) {
    if (busy_now) {
        return;
    }
    undoable_known = true;
    run_after_work = run;
    _update_undo_button();
}
