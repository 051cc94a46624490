#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

#include "model/condition_rule.h"
#include "model/content_facts.h"
#include "model/file_item.h"

struct RuleIndex;

// What the condition rules in force ask of files' texts: every word and pattern, each once.
struct TextQuestions {
    QStringList words;  // comparable
    QList<std::pair<QString, QRegularExpression>> patterns;
    QString asked;  // the words and patterns as one text, which tells two sets of questions apart

    static TextQuestions of(const RuleIndex& index);
    // Those of the given rules (a rule being edited, say).
    static TextQuestions of_rules(const QList<ConditionRule>& rules);
    bool empty() const { return words.isEmpty() && patterns.isEmpty(); }
};

// Reads a record's text (within the bounds of content/content_limits.h) and answers the
// questions from it; the text itself is not kept. A file that cannot be read whole gets why.
std::shared_ptr<const ContentFacts> read_text_facts(const FileItem& item,
                                                    const TextQuestions& questions);

// The answers of a text.
ContentFacts text_facts(const QString& text, const TextQuestions& questions);
