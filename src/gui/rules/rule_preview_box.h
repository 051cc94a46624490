#pragma once

#include <QFrame>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

#include "core/model/condition_rule.h"
#include "core/model/file_item.h"
#include "core/model/result.h"
#include "core/scan/rule_preview.h"

class QLabel;
class QListWidget;
class QTimer;
class WorkJob;

// The condition rule editor's live preview: how many of the last scan's files the rule takes as
// it is being edited ("当前文件夹中有 23 个文件符合"), and the first of them with what matched.
// Counted on a worker after a pause in the edits; a newer edit stops the count in progress, whose
// answer is dropped. The dialog is never held: it only starts the count and shows its answer.
class RulePreviewBox : public QFrame {
    Q_OBJECT
  public:
    // files: the last scan's records; nothing when there is no scan to count in.
    RulePreviewBox(QWidget* parent, std::optional<QList<FileItem>> files);
    ~RulePreviewBox() override;

    // The rule the fields now describe, or why they describe none (then nothing is counted).
    void rule_edited(const std::optional<ConditionRule>& rule, const QString& problem);

    // How long the box waits after an edit before it counts.
    static constexpr int PAUSE_MS = 300;

    // Test seam: called on the worker as a count has its answer, before it goes back; a test
    // can hold the count there.
    inline static std::function<void()> on_counted;

    QLabel* count_label = nullptr;
    QListWidget* match_list = nullptr;
    QTimer* pause = nullptr;

  private:
    void _count();
    void _counted(Result<RulePreview> counted);
    void _say(const QString& text);

    std::shared_ptr<const QList<FileItem>> files;  // nothing without a scan
    std::shared_ptr<PreviewTexts> texts;           // kept between counts; one count at a time
    std::optional<ConditionRule> wanted;           // the newest rule, to be counted
    bool recount = false;  // an edit came while a count ran: its answer is old
    WorkJob* job = nullptr;
};

// What the box says before it counts, for want of a scan.
inline const QString NO_SCAN_PREVIEW_TEXT = QStringLiteral("扫描文件夹后在此显示符合的文件");
