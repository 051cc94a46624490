#include "scan/rule_preview.h"

#include "content/file_text.h"
#include "content/invoice_set.h"
#include "fs/record_paths.h"
#include "rules/capture_text.h"
#include "rules/condition_rules.h"
#include "scan/destinations.h"
#include "scan/text_facts.h"

namespace {

// The values the rule's templates take from the file, as "销售方 = 上海某某有限公司".
QStringList values_taken(const CompiledConditionRule& rule, const TemplateValues& values) {
    QStringList captures;
    QList<InvoicePart> parts;
    const auto add_from = [&](const auto& made) {
        for (const QString& name : made.capture_names()) {
            if (!captures.contains(name)) {
                captures.append(name);
            }
        }
        for (const InvoicePart part : made.invoice_parts()) {
            if (!parts.contains(part)) {
                parts.append(part);
            }
        }
    };
    if (rule.folder) {
        add_from(*rule.folder);
    }
    if (rule.rename) {
        add_from(*rule.rename);
    }
    QStringList shown;
    for (const QString& name : captures) {
        shown.append(QStringLiteral("%1 = %2").arg(name, capture_text(values.captures, name)));
    }
    for (const InvoicePart part : parts) {
        shown.append(QStringLiteral("%1 = %2").arg(invoice_part_name(part),
                                                   invoice_text(values.invoice, part)));
    }
    return shown;
}

bool takes_invoice(const CompiledConditionRule& rule) {
    return (rule.folder && rule.folder->needs_invoice()) ||
           (rule.rename && rule.rename->needs_invoice());
}

PreviewedFile previewed(const FileItem& taken, const CompiledConditionRule& rule, qint64 now_ns,
                        PreviewTexts& texts) {
    FileItem item = taken;
    if (takes_invoice(rule) && invoice_extension(item.extension)) {
        auto facts = item.content() ? std::make_shared<ContentFacts>(*item.content())
                                    : std::make_shared<ContentFacts>();
        facts->invoice = texts.invoice_of(item);
        item.set_content(std::move(facts));
    }
    const TemplateValues values = template_values(item, rule, now_ns);
    PreviewedFile shown{item.name, item.path, {}, {}};
    if (rule.folder) {
        shown.folder = rule.folder->expand(values);
    }
    if (const QString decided = text_that_decided(rule.rule, item.content().get());
        !decided.isEmpty()) {
        shown.matched.append(decided);
    }
    shown.matched.append(values_taken(rule, values));
    return shown;
}

}  // namespace

PreviewTexts::Text PreviewTexts::text_of(const FileItem& item) {
    if (const auto kept = texts.constFind(item.path); kept != texts.cend()) {
        return *kept;
    }
    Result<QString> read = read_file_text(native_path_of(item), item.extension);
    Text text = read ? Text{std::move(*read), {}} : Text{{}, read.error()};
    if (kept_chars + text.text.size() <= MAX_KEPT_CHARS) {
        kept_chars += text.text.size();
        texts.insert(item.path, text);
    }
    return text;
}

const InvoiceFields& PreviewTexts::invoice_of(const FileItem& item) {
    auto kept = invoices.find(item.path);
    if (kept == invoices.end()) {
        kept = invoices.insert(item.path, invoice_set_fields(item.path, item.native_path()));
    }
    return *kept;
}

RulePreview preview_rule(const ConditionRule& rule, const QList<FileItem>& files, qint64 now_ns,
                         PreviewTexts& texts, const std::function<bool()>& should_stop) {
    RulePreview preview;
    const CompiledConditionRule compiled = CompiledConditionRule::compile(rule);
    const TextQuestions questions = TextQuestions::of_rules({rule});
    for (const FileItem& item : files) {
        if (should_stop && should_stop()) {
            preview.stopped = true;
            return preview;
        }
        if (item.left_alone != LeftAlone::no) {
            continue;
        }
        try {
            FileFacts facts = file_facts(item);
            Truth truth = compiled.conditions.truth(facts, now_ns);
            std::shared_ptr<const ContentFacts> content;
            if (truth == Truth::unknown) {
                const PreviewTexts::Text text = texts.text_of(item);
                auto told = std::make_shared<ContentFacts>();
                if (text.problem.isEmpty()) {
                    *told = text_facts(text.text, questions);
                } else {
                    told->problem = text.problem;
                }
                content = std::move(told);
                facts.content = content.get();
                truth = compiled.conditions.truth(facts, now_ns);
            }
            if (truth != Truth::yes) {
                continue;
            }
            ++preview.count;
            if (preview.first.size() < MAX_PREVIEWED_FILES) {
                FileItem taken = item;
                taken.set_content(content);
                preview.first.append(previewed(taken, compiled, now_ns, texts));
            }
        } catch (...) {
            continue;  // a file whose facts cannot be read is taken by no rule
        }
    }
    return preview;
}
