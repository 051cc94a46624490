#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "model/condition_rule.h"
#include "model/content_facts.h"
#include "model/file_item.h"

// A file a condition rule takes, as its editor shows it: where the rule sends it and what of the
// file decided ("内容包含「发票」", "销售方 = 上海某某有限公司").
struct PreviewedFile {
    QString name;
    QString path;
    QString folder;  // below the target folder; empty when the rule's template is not valid yet
    QStringList matched;
};

// How many of a scan's records a rule takes, and the first of them.
struct RulePreview {
    int count = 0;
    QList<PreviewedFile> first;  // at most MAX_PREVIEWED_FILES, in the records' order
    bool stopped = false;        // a newer edit stopped the count: it is not whole
};
inline constexpr int MAX_PREVIEWED_FILES = 20;

// The texts (and e-invoice fields) of files read for previews, kept while a rule is edited so
// that each file is read once however often its words change; at most MAX_KEPT_CHARS of text in
// all, a text beyond that read again when asked. One caller at a time.
class PreviewTexts {
  public:
    static constexpr qsizetype MAX_KEPT_CHARS = 16 * 1024 * 1024;

    // The record's text, read within the bounds of content/content_limits.h; or why it could not
    // be read whole (in problem).
    struct Text {
        QString text;
        QString problem;
    };
    Text text_of(const FileItem& item);
    const InvoiceFields& invoice_of(const FileItem& item);

  private:
    QHash<QString, Text> texts;  // by path
    QHash<QString, InvoiceFields> invoices;
    qsizetype kept_chars = 0;
};

// The records (of the last scan) a rule takes as it stands: its conditions only, whatever rules
// come before it; files the scan left alone count for none. A text is read (through texts) only
// where the rule's other conditions leave it to decide, as a scan reads it. Ages count back from
// now_ns; stops between files when should_stop says so.
RulePreview preview_rule(const ConditionRule& rule, const QList<FileItem>& files, qint64 now_ns,
                         PreviewTexts& texts, const std::function<bool()>& should_stop);
