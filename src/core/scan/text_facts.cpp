#include "scan/text_facts.h"

#include "content/file_text.h"
#include "fs/record_paths.h"
#include "rules/name_match.h"
#include "rules/rules.h"

TextQuestions TextQuestions::of(const RuleIndex& index) {
    QList<ConditionRule> asked;
    for (const CompiledConditionRule& rule : index.conditions) {
        if (rule.folder) {
            asked.append(rule.rule);
        }
    }
    return of_rules(asked);
}

TextQuestions TextQuestions::of_rules(const QList<ConditionRule>& rules) {
    TextQuestions questions;
    QStringList patterns;
    for (const ConditionRule& rule : rules) {
        text_questions(rule, questions.words, patterns);
    }
    for (const QString& pattern : patterns) {
        questions.patterns.append({pattern, text_pattern(pattern)});
    }
    // Separated by characters no word or pattern typed holds.
    questions.asked = questions.words.join(QChar(0x1f)) + QChar(0x1e) + patterns.join(QChar(0x1f));
    return questions;
}

ContentFacts text_facts(const QString& text, const TextQuestions& questions) {
    ContentFacts facts;
    if (!questions.words.isEmpty()) {
        const QString comparable = comparable_name(text);
        for (const QString& word : questions.words) {
            facts.words.insert(word, comparable.contains(word));
        }
    }
    for (const auto& [pattern, expression] : questions.patterns) {
        const QRegularExpressionMatch match = expression.match(text);
        std::optional<Captures> captures;
        if (match.hasMatch()) {
            captures.emplace();
            for (const QString& name : expression.namedCaptureGroups()) {
                if (!name.isEmpty()) {
                    captures->insert(name, match.captured(name));
                }
            }
        }
        facts.patterns.insert(pattern, std::move(captures));
    }
    return facts;
}

std::shared_ptr<const ContentFacts> read_text_facts(const FileItem& item,
                                                    const TextQuestions& questions) {
    const Result<QString> text = read_file_text(native_path_of(item), item.extension);
    if (!text) {
        auto failed = std::make_shared<ContentFacts>();
        failed->problem = text.error();
        return failed;
    }
    return std::make_shared<const ContentFacts>(text_facts(*text, questions));
}
