#include "scan/text_facts_cache.h"

#include <QHash>

#include <mutex>

#include "fs/record_paths.h"
#include "watch/file_key.h"

namespace {

struct KeptFacts {
    std::mutex lock;
    // By the questions asked, then by the file as it was read.
    QHash<QString, QHash<quint64, std::shared_ptr<const ContentFacts>>> by_questions;
    qsizetype count = 0;
};

KeptFacts& kept() {
    static KeptFacts facts;
    return facts;
}

std::optional<quint64> key_of(const NativePath& path) {
    const std::optional<LastingId> id = lasting_id(path);
    return id ? std::optional<quint64>(content_key(*id)) : std::nullopt;
}

}  // namespace

std::shared_ptr<const ContentFacts> known_text_facts(const FileItem& item,
                                                     const TextQuestions& questions) {
    const NativePath path = native_path_of(item);
    const std::optional<quint64> before = key_of(path);
    if (!before) {
        return read_text_facts(item, questions);
    }
    KeptFacts& facts = kept();
    {
        const std::lock_guard<std::mutex> held(facts.lock);
        const auto asked = facts.by_questions.constFind(questions.asked);
        if (asked != facts.by_questions.cend()) {
            if (const auto known = asked->constFind(*before); known != asked->cend()) {
                return *known;
            }
        }
    }
    std::shared_ptr<const ContentFacts> read = read_text_facts(item, questions);
    if (read->problem.isEmpty() && key_of(path) == before) {
        const std::lock_guard<std::mutex> held(facts.lock);
        if (facts.count >= MAX_KEPT_TEXT_FACTS) {
            facts.by_questions.clear();  // a new start beats a slow search for the oldest
            facts.count = 0;
        }
        auto& files = facts.by_questions[questions.asked];
        facts.count += files.contains(*before) ? 0 : 1;
        files.insert(*before, read);
    }
    return read;
}

void forget_text_facts() {
    KeptFacts& facts = kept();
    const std::lock_guard<std::mutex> held(facts.lock);
    facts.by_questions.clear();
    facts.count = 0;
}
