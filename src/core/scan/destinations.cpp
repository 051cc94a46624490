#include "scan/destinations.h"

#include <QDateTime>
#include <QDir>
#include <QHash>

#include "content/invoice_set.h"
#include "fs/record_paths.h"
#include "rules/condition_rules.h"
#include "rules/name_match.h"
#include "rules/rules.h"
#include "scan/camera_folders.h"
#include "scan/file_date.h"
#include "scan/file_type.h"
#include "scan/text_facts.h"
#include "scan/text_facts_cache.h"

#include <new>

namespace {

// Reads one file's facts; whatever that reading throws (memory running out included) leaves that
// file alone, failed with the reason, and never ends the scan, the run or a watch's batch.
template <typename Read>
void read_facts(FileItem& item, Read read) {
    try {
        read();
    } catch (const std::bad_alloc&) {
        item.left_alone = LeftAlone::facts_out_of_memory;
    } catch (...) {
        item.left_alone = LeftAlone::facts_unreadable;
    }
}

// Shared by unrecognised_count and recognise_types, so the count matches the files the recognition
// takes up when it is not stopped.
bool needs_recognition(const FileItem& item, const RuleIndex& index) {
    return item.left_alone == LeftAlone::no && !index.by_extension.contains(item.extension);
}

// Two digits, without the cost of a general number format.
QString two_digits(int value) {
    const QChar digits[2] = {QChar(u'0' + value / 10 % 10), QChar(u'0' + value % 10)};
    return QString(digits, 2);
}

QString date_folders(DateFolders spread, const QDate& date) {
    const QString year = QString::number(date.year());
    const QString month = two_digits(date.month());
    const QString day = two_digits(date.day());
    switch (spread) {
        case DateFolders::year:
            return year;
        case DateFolders::year_month:
            return year + QLatin1Char('/') + month;
        case DateFolders::year_month_day:
            return year + QLatin1Char('/') + month + QLatin1Char('/') + day;
        case DateFolders::none:
            break;
    }
    return {};
}

// The folders between the scanned folder and the file, "/" between them; empty for a file of the
// scanned folder itself.
QString folders_between(const FileItem& item, const QString& root) {
    if (!item.path.startsWith(root)) {
        return {};
    }
    QString relative = item.path.mid(root.size());
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : relative.left(slash);
}

// The folders a file keeps below its category (its album), "/" between them: the folders between
// the scanned folder and the file, but where one of them is a camera's or an app's, only the
// user's own folders below the last such: neither it nor what holds it (a phone's backup of
// "DCIM/Camera") is an album. in_camera_folder: the file lies in such a folder itself.
struct Album {
    QString folders;
    bool in_camera_folder = false;
};

Album album_of(const QString& between, const QSet<QString>& camera_folders) {
    if (between.isEmpty()) {
        return {};
    }
    const QStringList parts = between.split(QLatin1Char('/'));
    for (qsizetype at = parts.size() - 1; at >= 0; --at) {
        if (is_camera_folder(parts[at], camera_folders)) {
            return {parts.sliced(at + 1).join(QLatin1Char('/')), at == parts.size() - 1};
        }
    }
    return {between, false};
}

// "（…）" after the rule's name in the plan's "依据"; nothing for nothing.
QString in_brackets(const QString& words) {
    return words.isEmpty() ? words : QStringLiteral("（%1）").arg(words);
}

// An empty lower part adds no slash, so the folder stays as it is.
QString joined(const QString& folder, const QString& below) {
    return below.isEmpty() ? folder : folder + QLatin1Char('/') + below;
}

// The first condition rule that holds for the file, or the first that cannot be told without
// its text (unknown true); nothing when none does.
struct Condition {
    const CompiledConditionRule* rule = nullptr;
    bool unknown = false;
};
Condition condition_of(const FileItem& item, const RuleIndex& index, qint64 now_ns) {
    FileFacts facts = file_facts(item);
    facts.content = item.content().get();
    for (const CompiledConditionRule& rule : index.conditions) {
        if (!rule.folder) {
            continue;
        }
        switch (rule.truth(facts, now_ns)) {
            case Truth::yes:
                return {&rule, false};
            case Truth::unknown:
                if (facts.content == nullptr) {
                    return {&rule, true};
                }
                break;  // its text could not be read whole: the rule does not take it
            case Truth::no:
                break;
        }
    }
    return {};
}

// The first condition rule that holds for the file; nothing when none does (a rule not told
// for want of its text holds for none).
const CompiledConditionRule* condition_for(const FileItem& item, const RuleIndex& index,
                                           qint64 now_ns) {
    const Condition found = condition_of(item, index, now_ns);
    return found.unknown ? nullptr : found.rule;  // unknown: the text was not read (stopped)
}

// Reads what each of the records needed needs (telling how many first), each failing alone;
// stops early when should_stop says so.
template <typename Read>
void read_each(QList<FileItem>& files, const QList<qsizetype>& needed, const Destinations& options,
               const std::function<bool()>& should_stop, Read read) {
    if (needed.isEmpty()) {
        return;
    }
    if (options.reading_text) {
        options.reading_text(static_cast<int>(needed.size()));
    }
    for (const qsizetype i : needed) {
        if (should_stop && should_stop()) {
            return;
        }
        read_facts(files[i], [&] { read(files[i]); });
    }
}

// Reads, once, the text of each record some condition rule needs it for; stops early when
// should_stop says so.
void read_texts(QList<FileItem>& files, const RuleIndex& index, const Destinations& options,
                const std::function<bool()>& should_stop) {
    const TextQuestions questions = TextQuestions::of(index);
    if (questions.empty()) {
        return;
    }
    QList<qsizetype> needed;
    for (qsizetype i = 0; i < files.size(); ++i) {
        FileItem& item = files[i];
        if (item.left_alone == LeftAlone::no && !item.content()) {
            read_facts(item, [&] {
                if (condition_of(item, index, options.now_ns).unknown) {
                    needed.append(i);
                }
            });
        }
    }
    read_each(files, needed, options, should_stop,
              [&](FileItem& item) { item.set_content(known_text_facts(item, questions)); });
}

// Whether the rule's templates take an e-invoice's fields.
bool takes_invoice(const CompiledConditionRule& rule) {
    return (rule.folder && rule.folder->needs_invoice()) ||
           (rule.rename && rule.rename->needs_invoice());
}

// Reads, once, the e-invoice fields of each record a rule whose templates take them has taken.
void read_invoices(QList<FileItem>& files, const RuleIndex& index, const Destinations& options,
                   const std::function<bool()>& should_stop) {
    if (std::none_of(index.conditions.begin(), index.conditions.end(), takes_invoice)) {
        return;
    }
    QList<qsizetype> needed;
    for (qsizetype i = 0; i < files.size(); ++i) {
        FileItem& item = files[i];
        if (item.left_alone != LeftAlone::no || !invoice_extension(item.extension) ||
            (item.content() && item.content()->invoice)) {
            continue;
        }
        read_facts(item, [&] {
            const CompiledConditionRule* taken = condition_for(item, index, options.now_ns);
            if (taken != nullptr && takes_invoice(*taken)) {
                needed.append(i);
            }
        });
    }
    read_each(files, needed, options, should_stop, [](FileItem& item) {
        auto facts = item.content() ? std::make_shared<ContentFacts>(*item.content())
                                    : std::make_shared<ContentFacts>();
        facts->invoice = invoice_set_fields(item.path, item.native_path());
        item.set_content(std::move(facts));
    });
}

// A category's folder, its date folders and the file's kept subfolders (its album), as the style
// combines them; the date is read only where it is used.
template <typename Dated>
QString category_folder(const QString& category, const QString& album, DateFolders spread,
                        AlbumStyle style, Dated dated) {
    if (spread == DateFolders::none) {
        return joined(category, album);
    }
    if (!album.isEmpty() && style == AlbumStyle::whole) {
        return joined(category, album);
    }
    const QString dates = date_folders(spread, dated());
    return style == AlbumStyle::album_first ? joined(joined(category, album), dates)
                                            : joined(joined(category, dates), album);
}

// Whether a category's folder takes the file's date.
bool takes_date(DateFolders spread, const QString& album, AlbumStyle style) {
    return spread != DateFolders::none && (album.isEmpty() || style != AlbumStyle::whole);
}

// A category's folder for a day: the files of one day share it, made once.
struct DatedFolder {
    QString category;
    QString album;
    DateFolders spread;
    qint64 day;

    bool operator==(const DatedFolder&) const = default;
};

size_t qHash(const DatedFolder& key, size_t seed = 0) {
    return qHashMulti(seed, key.category, key.album, static_cast<int>(key.spread), key.day);
}

}  // namespace

QString text_that_decided(const ConditionRule& rule, const ContentFacts* content) {
    if (content == nullptr || !content->problem.isEmpty()) {
        return {};
    }
    for (const QString& word : rule.content_contains) {
        if (content->words.value(comparable_name(word))) {
            return QStringLiteral("内容包含「%1」").arg(word);
        }
    }
    const auto matched = content->patterns.constFind(rule.content_matches);
    if (!rule.content_matches.isEmpty() && matched != content->patterns.cend() &&
        matched->has_value()) {
        return QStringLiteral("内容匹配「%1」").arg(rule.content_matches);
    }
    return {};
}

FileFacts file_facts(const FileItem& item) {
    return {item.name, item.extension, item.size, item.mtime_ns, [&item] {
                return item.kind != FileKind::unknown ? item.kind : kind_by_name(item.name);
            }};
}

TemplateValues template_values(const FileItem& item, const CompiledConditionRule& rule,
                               qint64 now_ns) {
    TemplateValues values{item.target_folder, {}, item.extension};
    if (item.content() && item.content()->invoice) {
        values.invoice = &*item.content()->invoice;
    }
    if (item.content()) {
        const auto found = item.content()->patterns.constFind(rule.rule.content_matches);
        if (found != item.content()->patterns.cend() && found->has_value()) {
            values.captures = &**found;
        }
    }
    if (rule.folder && rule.folder->needs_date()) {
        values.date = file_date(item, now_ns).date;
    }
    return values;
}

int unrecognised_count(const QList<FileItem>& files, const RuleIndex& index) {
    int count = 0;
    for (const FileItem& item : files) {
        count += needs_recognition(item, index) ? 1 : 0;
    }
    return count;
}

void recognise_types(QList<FileItem>& files, const RuleIndex& index,
                     const std::function<bool()>& should_stop) {
    // The name first, then the content. What a name says depends on its extension: asked once
    // per extension.
    QHash<QString, std::optional<ContentType>> by_extension;
    for (FileItem& item : files) {
        if (!needs_recognition(item, index)) {
            continue;
        }
        // An empty function means the loop is not stopped. After a stop the files already done
        // keep their results and the rest stay unchanged.
        if (should_stop && should_stop()) {
            return;
        }
        read_facts(item, [&] {
            std::optional<ContentType> type;
            if (!item.extension.isEmpty()) {
                auto known = by_extension.constFind(item.extension);
                // An empty answer is stored too, so an extension that says nothing is not asked
                // again; its files go on to be told by content one by one.
                if (known == by_extension.cend()) {
                    known = by_extension.insert(item.extension, type_by_name(item.name));
                }
                type = *known;
            }
            if (!type) {
                type = type_by_content(native_path_of(item), item.name);
            }
            item.kind = type->kind;
            // When neither a kind nor a suffix was found, the category and folder the item came
            // with stay.
            if (type->kind != FileKind::unknown || !type->suffix.isEmpty()) {
                std::tie(item.category, item.target_folder) =
                    category_of_type(index, type->suffix, type->kind);
            }
        });
    }
}

bool rules_look_beyond_extension(const RuleIndex& index) {
    return !index.conditions.isEmpty() || !index.date_folders.isEmpty();
}

void choose_destinations(QList<FileItem>& files, const RuleIndex& index,
                         const Destinations& options, const std::function<bool()>& should_stop) {
    if (!rules_look_beyond_extension(index) && !options.keep_folders) {
        return;
    }
    read_texts(files, index, options, should_stop);
    read_invoices(files, index, options, should_stop);
    if (should_stop && should_stop()) {
        return;
    }
    QString root = options.scanned_folder;
    if (!root.endsWith(QLatin1Char('/')) && !root.endsWith(QDir::separator())) {
        root += QDir::separator();
    }
    // The files of one folder come together: its album is worked out once.
    QString last_between;
    Album last_album;
    QHash<DatedFolder, QString> dated_folders;
    for (FileItem& item : files) {
        if (item.left_alone != LeftAlone::no) {
            continue;
        }
        if (should_stop && should_stop()) {
            return;
        }
        read_facts(item, [&] {
            if (options.keep_folders) {
                const QString between = folders_between(item, root);
                if (between != last_between) {
                    last_album = album_of(between, index.camera_folders);
                    last_between = between;
                }
            }
            const Album album = options.keep_folders ? last_album : Album{};
            item.set_camera_folder(album.in_camera_folder);
            const CompiledConditionRule* taken = condition_for(item, index, options.now_ns);
            QString folder;
            if (taken != nullptr) {
                const TemplateValues values = template_values(item, *taken, options.now_ns);
                folder = joined(taken->folder->expand(values), album.folders);
                item.category = taken->rule.name;
            } else {
                const DateFolders spread =
                    index.date_folders.value(item.category, DateFolders::none);
                if (takes_date(spread, album.folders, options.albums)) {
                    const QDate date = file_date(item, options.now_ns).date;
                    const DatedFolder key{item.target_folder, album.folders, spread,
                                          date.toJulianDay()};
                    auto made = dated_folders.constFind(key);
                    if (made == dated_folders.cend()) {
                        made = dated_folders.insert(
                            key, category_folder(item.target_folder, album.folders, spread,
                                                 options.albums, [&date] { return date; }));
                    }
                    folder = *made;
                } else {
                    folder = category_folder(item.target_folder, album.folders, spread,
                                             options.albums, [] { return QDate(); });
                }
            }
            item.target_folder = folder;
        });
    }
}

Decided decided_by(const FileItem& item, const RuleIndex& index, qint64 now_ns) {
    Decided decided;
    if (item.left_alone != LeftAlone::no) {
        return decided;
    }
    // The facts were read once already; a reading that fails now tells nothing more.
    try {
        const QString unread = item.content() && !item.content()->problem.isEmpty()
                                   ? in_brackets(item.content()->problem)
                                   : QString();
        if (const CompiledConditionRule* rule = condition_for(item, index, now_ns)) {
            decided.rule = QStringLiteral("条件规则：%1").arg(rule->rule.name) +
                           in_brackets(text_that_decided(rule->rule, item.content().get())) +
                           unread;
            if (rule->folder->needs_date()) {
                decided.date = file_date(item, now_ns);
            }
            return decided;
        }
        const bool listed = index.by_extension.contains(item.extension);
        const bool dated =
            index.date_folders.value(item.category, DateFolders::none) != DateFolders::none;
        if (item.camera_folder() && dated) {
            decided.rule = QStringLiteral("相机文件夹，按日期");
        } else {
            decided.rule = !listed && item.kind != FileKind::unknown
                               ? QStringLiteral("按内容识别：%1").arg(kind_text(item.kind))
                               : item.category;
        }
        decided.rule += unread;
        if (dated) {
            decided.date = file_date(item, now_ns);
        }
    } catch (...) {
        decided.date.reset();
    }
    return decided;
}
