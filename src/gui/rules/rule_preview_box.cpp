#include "gui/rules/rule_preview_box.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/scan/rule_preview.h"
#include "gui/widgets/theme.h"
#include "gui/work/work_job.h"

namespace {

qint64 now_ns() {
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

QString file_line(const PreviewedFile& file) {
    QString line = file.name;
    if (!file.folder.isEmpty()) {
        line += QStringLiteral("  →  %1").arg(file.folder);
    }
    if (!file.matched.isEmpty()) {
        line += QStringLiteral("\n    ") + file.matched.join(QStringLiteral("；"));
    }
    return line;
}

}  // namespace

RulePreviewBox::RulePreviewBox(QWidget* parent, std::optional<QList<FileItem>> scanned)
    : QFrame(parent), texts(std::make_shared<PreviewTexts>()), job(new WorkJob(this)) {
    setObjectName(QStringLiteral("rule_preview"));
    if (scanned) {
        files = std::make_shared<const QList<FileItem>>(std::move(*scanned));
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    count_label = make_label(files ? QString() : NO_SCAN_PREVIEW_TEXT, 12, true);
    count_label->setObjectName(QStringLiteral("preview_count"));
    count_label->setWordWrap(true);
    column->addWidget(count_label);
    match_list = new QListWidget(this);
    match_list->setObjectName(QStringLiteral("preview_list"));
    match_list->setWordWrap(true);
    match_list->setTextElideMode(Qt::ElideMiddle);
    match_list->setSelectionMode(QAbstractItemView::NoSelection);
    match_list->setFocusPolicy(Qt::NoFocus);
    set_font(match_list, 11);
    column->addWidget(match_list, 1);
    pause = new QTimer(this);
    pause->setSingleShot(true);
    pause->setInterval(PAUSE_MS);
    connect(pause, &QTimer::timeout, this, &RulePreviewBox::_count);
}

RulePreviewBox::~RulePreviewBox() {
    job->request_stop();  // the job waits for its worker as it goes
    // The records may outlive the page's own (a scan since): a million are freed off the window.
    release_on_worker(std::move(files));
    release_on_worker(std::move(texts));
}

void RulePreviewBox::rule_edited(const std::optional<ConditionRule>& rule, const QString& problem) {
    if (!files) {
        return;
    }
    wanted = rule;
    pause->stop();
    if (job->running()) {
        recount = true;
        job->request_stop();
    }
    if (!rule) {
        _say(problem);
        return;
    }
    count_label->setText(QStringLiteral("正在统计符合的文件…"));
    pause->start();
}

void RulePreviewBox::_say(const QString& text) {
    count_label->setText(text);
    match_list->clear();
}

void RulePreviewBox::_count() {
    if (!wanted) {
        return;
    }
    if (job->running()) {
        recount = true;  // counted when the stopped count has returned
        return;
    }
    recount = false;
    const bool started = job->run_then(
        this,
        [rule = *wanted, files = files, texts = texts](WorkJob& work) {
            RulePreview counted = preview_rule(rule, *files, now_ns(), *texts, work.should_stop());
            if (on_counted) {
                on_counted();
            }
            return counted;
        },
        [this](Result<RulePreview> counted) { _counted(std::move(counted)); });
    Q_UNUSED(started);  // refused only while a count runs, which is ruled out above
}

void RulePreviewBox::_counted(Result<RulePreview> counted) {
    if (recount || !wanted) {
        // An edit came meanwhile: this answer is not for the rule shown.
        if (!pause->isActive()) {
            _count();
        }
        return;
    }
    if (!counted) {
        _say(QStringLiteral("无法统计符合的文件：%1").arg(counted.error()));
        return;
    }
    const RulePreview& preview = *counted;
    if (preview.stopped) {
        return;
    }
    count_label->setText(QStringLiteral("当前文件夹中有 %1 个文件符合").arg(preview.count));
    match_list->clear();
    for (const PreviewedFile& file : preview.first) {
        auto* row = new QListWidgetItem(file_line(file), match_list);
        row->setToolTip(file.path);
    }
    if (preview.count > preview.first.size()) {
        new QListWidgetItem(
            QStringLiteral("…… 另有 %1 个文件").arg(preview.count - preview.first.size()),
            match_list);
    }
}
