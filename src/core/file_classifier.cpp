#include "file_classifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "console.h"
#include "dir_listing.h"
#include "file_ops.h"
#include "rules_file.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

struct FileClassifier::Lookup {
    RuleMap effective;
    QHash<QString, std::pair<QString, QString>> by_extension;  // first category wins
    QSet<QString> folders;
};

namespace {

QString normalise_extension(const QString& extension) {
    QString ext = extension.toLower().trimmed();
    if (!ext.startsWith(QLatin1Char('.'))) {
        ext.prepend(QLatin1Char('.'));
    }
    return ext;
}

QString file_name_of(const QString& path) {
#ifdef Q_OS_WIN
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#endif
    return path.mid(slash + 1);
}

QString join_path(const QString& folder, const QString& name) {
    if (folder.isEmpty()) {
        return name;
    }
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())) {
        return folder + name;
    }
    return folder + QDir::separator() + name;
}

// A folder or file name from a record must stay below the target folder.
bool stays_below(const QString& relative) {
    if (QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('/')) ||
        relative.startsWith(QLatin1Char('\\'))) {
        return false;
    }
    QString unified = relative;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return !unified.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

bool is_single_name(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool same_file(const QString& a, const QString& b) {
    const QString left = QFileInfo(a).canonicalFilePath();
    return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

QString clash_name(const QString& name, int n) {
    const QString ext = name_extension(name);
    const QString stem = name.left(name.size() - ext.size());
    return stem + QLatin1Char('_') + QString::number(n) + ext;
}

struct StatResult {
    bool ok;
    bool is_dir;
    qint64 size;
    QString error;
};

StatResult stat_following_links(const std::string& native);

// Reads the status of listed entries, following links. Entries of one folder come in a row, so
// the folder is opened once and each entry looked up relative to it, as find(1) does.
class EntryStatter {
  public:
    explicit EntryStatter(std::string root) : root(std::move(root)) {}
    EntryStatter(const EntryStatter&) = delete;
    EntryStatter& operator=(const EntryStatter&) = delete;
#ifdef Q_OS_WIN
    StatResult stat(const std::string& relative) {
        return stat_following_links(root + relative);
    }
#else
    ~EntryStatter() {
        close_folder();
    }

    StatResult stat(const std::string& relative) {
        const size_t slash = relative.rfind('/');
        const std::string_view parent = slash == std::string::npos
                                            ? std::string_view()
                                            : std::string_view(relative).substr(0, slash);
        if (!folder_tried || parent != folder) {
            close_folder();
            folder_tried = true;  // a folder that does not open is not tried again per entry
            folder.assign(parent);
            const std::string path = root + folder;
            folder_fd =
                ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (folder_fd < 0) {
            return stat_following_links(root + relative);
        }
        struct stat status {};
        const char* name = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        if (::fstatat(folder_fd, name, &status, 0) != 0) {
            return {false, false, 0, QString::fromLocal8Bit(std::strerror(errno))};
        }
        return {true, S_ISDIR(status.st_mode), static_cast<qint64>(status.st_size), {}};
    }

  private:
    void close_folder() {
        if (folder_fd >= 0) {
            ::close(folder_fd);
            folder_fd = -1;
        }
    }

    int folder_fd = -1;
    bool folder_tried = false;
    std::string folder;
#endif
    std::string root;
};

StatResult stat_following_links(const std::string& native) {
#ifdef Q_OS_WIN
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(native)));
    if (!info.exists()) {
        return {false, false, 0, QStringLiteral("文件不存在")};
    }
    return {true, info.isDir(), info.size(), {}};
#else
    struct stat status {};
    if (::stat(native.c_str(), &status) != 0) {
        return {false, false, 0, QString::fromLocal8Bit(std::strerror(errno))};
    }
    return {true, S_ISDIR(status.st_mode), static_cast<qint64>(status.st_size), {}};
#endif
}

// Hands out one shared string per distinct lower-cased extension, so that 100,000 records do
// not each carry their own copy, and lower-cases ASCII without a temporary string.
class ExtensionInterner {
  public:
    QString lower_extension(const QString& name) {
        const QString ext = name_extension(name);
        bool ascii = true;
        buffer.resize(ext.size());
        for (qsizetype i = 0; i < ext.size(); ++i) {
            const char16_t c = ext[i].unicode();
            ascii = ascii && c < 0x80;
            buffer[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
        if (!ascii) {
            buffer = ext.toLower();
        }
        auto found = known.constFind(buffer);
        if (found == known.cend()) {
            found = known.insert(buffer, QString(buffer.constData(), buffer.size()));
        }
        return *found;
    }

  private:
    QString buffer;
    QHash<QString, QString> known;
};

}  // namespace

QString name_extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot);
}

FileClassifier::FileClassifier() : rules(DEFAULT_RULES.begin(), DEFAULT_RULES.end()) {
    load_rules();
}

FileClassifier::~FileClassifier() = default;

void FileClassifier::load_rules() {
    RuleLayers layers = read_rules_file(rules_file_name());
    custom_rules = std::move(layers.custom_rules);
    user_modified_rules = std::move(layers.user_modified_rules);
    deleted_categories = std::move(layers.deleted_categories);
    rules_changed();
}

void FileClassifier::save_rules() {
    const RuleLayers layers{CustomRuleMap(custom_rules.begin(), custom_rules.end()),
                            RuleMap(user_modified_rules.begin(), user_modified_rules.end()),
                            deleted_categories};
    const QString error = write_rules_file(rules_file_name(), layers);
    if (!error.isEmpty()) {
        print_line(QStringLiteral("保存规则失败: %1").arg(error));
    }
}

void FileClassifier::save_custom_rules() {
    save_rules();
}

bool FileClassifier::edit_rule(const QString& category, const QStringList& extensions,
                               const QString& folder) {
    if (category.isEmpty() || extensions.isEmpty() || folder.isEmpty()) {
        return false;
    }
    QStringList normalised;
    normalised.reserve(extensions.size());
    for (const QString& ext : extensions) {
        normalised.append(normalise_extension(ext));
    }
    user_modified_rules[category] = Rule{normalised, folder};
    rules_changed();
    save_rules();
    return true;
}

bool FileClassifier::delete_category(const QString& category) {
    if (!deleted_categories.contains(category)) {
        deleted_categories.append(category);
        rules_changed();
        save_rules();
    }
    return true;
}

bool FileClassifier::restore_category(const QString& category) {
    if (deleted_categories.removeAll(category) > 0) {
        rules_changed();
        save_rules();
    }
    return true;
}

bool FileClassifier::restore_all_categories() {
    deleted_categories.clear();
    user_modified_rules = RuleMap();
    rules_changed();
    save_rules();
    return true;
}

bool FileClassifier::add_custom_rule(const QString& extension, const QString& folder) {
    QString ext = extension.toLower().trimmed();
    const QString name = folder.trimmed();
    if (ext.isEmpty() || name.isEmpty()) {
        return false;
    }
    if (!ext.startsWith(QLatin1Char('.'))) {
        ext.prepend(QLatin1Char('.'));
    }
    for (auto& [category, rule] : rules) {
        rule.extensions.removeAll(ext);
    }
    QStringList& list = custom_rules[name];
    if (!list.contains(ext)) {
        list.append(ext);
    }
    rules_changed();
    save_rules();
    return true;
}

bool FileClassifier::remove_custom_rule(const QString& extension) {
    const QString ext = normalise_extension(extension);
    bool found = false;
    CustomRuleMap kept;
    for (auto& [name, list] : custom_rules) {
        found = list.removeAll(ext) > 0 || found;
        if (!list.isEmpty()) {
            kept.emplace(name, QStringList(list));
        }
    }
    custom_rules = std::move(kept);
    rules_changed();
    save_rules();
    return found;
}

RuleMap FileClassifier::build_effective_rules(const QStringList& deleted) const {
    RuleMap effective;
    for (const auto& [name, rule] : rules) {
        if (deleted.contains(name)) {
            continue;
        }
        const auto edited = user_modified_rules.find(name);
        effective.emplace(name, Rule(edited != user_modified_rules.end() ? edited->second : rule));
    }
    for (const auto& [name, rule] : user_modified_rules) {
        if (rules.count(name) == 0 && !deleted.contains(name)) {
            effective.emplace(name, Rule(rule));
        }
    }
    for (const auto& [name, extensions] : custom_rules) {
        if (deleted.contains(name)) {
            continue;
        }
        const auto present = effective.find(name);
        if (present == effective.end()) {
            effective.emplace(name, Rule{extensions, name});
            continue;
        }
        QStringList merged = present->second.extensions;
        merged.append(extensions);
        merged.removeDuplicates();
        present->second.extensions = merged;
    }
    return effective;
}

void FileClassifier::rules_changed() {
    lookup_cache.reset();
}

const FileClassifier::Lookup& FileClassifier::lookup() const {
    // The custom layer is a public field: a direct change of it must be seen as well.
    if (lookup_cache && lookup_custom_rules == custom_rules) {
        return *lookup_cache;
    }
    auto fresh = std::make_unique<Lookup>();
    fresh->effective = build_effective_rules(deleted_categories);
    for (const auto& [category, rule] : fresh->effective) {
        fresh->folders.insert(rule.folder);
        for (const QString& ext : rule.extensions) {
            if (!fresh->by_extension.contains(ext)) {
                fresh->by_extension.insert(ext, {category, rule.folder});
            }
        }
    }
    lookup_custom_rules = CustomRuleMap(custom_rules.begin(), custom_rules.end());
    lookup_cache = std::move(fresh);
    return *lookup_cache;
}

RuleMap FileClassifier::get_all_rules() const {
    const RuleMap& effective = lookup().effective;
    return RuleMap(effective.begin(), effective.end());
}

RuleMap FileClassifier::get_default_rules() const {
    return RuleMap(rules.begin(), rules.end());
}

QStringList FileClassifier::get_deleted_categories() const {
    return deleted_categories;
}

std::optional<Rule> FileClassifier::rule_if_restored(const QString& category) const {
    QStringList others = deleted_categories;
    others.removeAll(category);
    const RuleMap restored = build_effective_rules(others);
    const auto found = restored.find(category);
    if (found == restored.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool FileClassifier::is_rule_modified(const QString& category) const {
    return user_modified_rules.count(category) > 0;
}

std::pair<QString, QString> FileClassifier::get_file_category(const QString& file_path) const {
    return category_of_extension(name_extension(file_name_of(file_path)).toLower());
}

std::pair<QString, QString> FileClassifier::category_of_extension(const QString& ext) const {
    const Lookup& current = lookup();
    const auto found = current.by_extension.constFind(ext);
    if (found != current.by_extension.cend()) {
        return *found;
    }
    return {FALLBACK_CATEGORY, FALLBACK_FOLDER};
}

QList<FileItem> FileClassifier::scan_files(const QString& directory, bool deep_scan,
                                           const ScanProgress& progress_callback) {
    QList<FileItem> files;
    if (!QFileInfo::exists(directory)) {
        return files;
    }
    const std::vector<ListedEntry> entries = list_entries(directory, deep_scan);
    const int total = static_cast<int>(entries.size());
    files.reserve(total);
    const bool root_has_slash =
        directory.endsWith(QLatin1Char('/')) || directory.endsWith(QDir::separator());
    const QString prefix = root_has_slash ? directory : directory + QDir::separator();
    EntryStatter statter(native_path(prefix).toStdString());
    ExtensionInterner extensions;
    std::string_view last_first;      // the previous entry's first component, and whether it was
    bool last_first_skipped = false;  // passed over under the rules in force then
    const Lookup* last_lookup = nullptr;
    int counter = 0;
    for (const ListedEntry& entry : entries) {
        if (entry.is_dir) {
            continue;
        }
        const size_t slash = entry.relative.find('/');
        if (slash != std::string::npos) {
            const std::string_view first(entry.relative.data(), slash);
            const Lookup* current = &lookup();
            if (first != last_first || current != last_lookup) {
                last_first = first;
                last_lookup = current;
                last_first_skipped =
                    current->folders.contains(QString::fromUtf8(first.data(), qsizetype(slash)));
            }
            if (last_first_skipped) {
                continue;
            }
        }
        const StatResult status = statter.stat(entry.relative);
        if (status.ok && status.is_dir) {
            continue;  // a link to a folder counts as a folder
        }
        QString relative =
            QString::fromUtf8(entry.relative.data(), qsizetype(entry.relative.size()));
#ifdef Q_OS_WIN
        relative.replace(QLatin1Char('/'), QDir::separator());
#endif
        QString path = prefix + relative;
        if (status.ok) {
            QString name = relative.mid(relative.lastIndexOf(QDir::separator()) + 1);
            QString ext = extensions.lower_extension(name);
            auto [category, folder] = category_of_extension(ext);
            files.append(FileItem{std::move(path), std::move(name), std::move(ext), status.size,
                                  std::move(category), std::move(folder)});
        } else {
            print_line(QStringLiteral("读取文件信息失败: %1, 错误: %2").arg(path, status.error));
        }
        ++counter;
        if (progress_callback && counter % 10 == 0) {
            progress_callback(counter, total);
        }
    }
    return files;
}

namespace {

// One sorting run: what it knows per category folder is worked out once, not once per file.
class SortRun {
  public:
    SortRun(const QString& target_dir, bool move)
        : target_dir(target_dir),
          move(move),
          success_text(move ? QStringLiteral("已移动到 %1") : QStringLiteral("已复制到 %1")) {}

    // Moves or copies one record's file; the detail entry tells what happened.
    DetailEntry place(const FileItem& item) {
        const Folder& folder = folder_for(item.target_folder);
        if (!folder.safe || !is_single_name(item.name)) {
            return fail(item, QStringLiteral("目标位置不在目标文件夹内，已拒绝: %1")
                                  .arg(join_path(item.target_folder, item.name)));
        }
        const QString error = ready(item.target_folder);
        if (!error.isEmpty()) {
            return fail(item, error);
        }
        QString target = join_path(folder.path, item.name);
        PlaceOutcome outcome = transfer(item.path, target);
        if (outcome.status == PlaceStatus::target_exists && same_file(item.path, target)) {
            return {item.name, QStringLiteral("skipped"), QStringLiteral("文件已在目标位置")};
        }
        // Another file may appear under a free name before we take it: never replace it.
        for (int n = 1; outcome.status == PlaceStatus::target_exists; ++n) {
            target = join_path(folder.path, clash_name(item.name, n));
            if (!path_taken(target)) {
                outcome = transfer(item.path, target);
            }
        }
        if (outcome.status != PlaceStatus::done) {
            return fail(item, outcome.error);
        }
        return {item.name, QStringLiteral("success"), folder.success_message};
    }

  private:
    struct Folder {
        bool safe;
        bool created = false;
        QString path;
        QString success_message;
    };

    static DetailEntry fail(const FileItem& item, const QString& error) {
        return {item.name, QStringLiteral("fail"), error};
    }

    PlaceOutcome transfer(const QString& source, const QString& target) const {
        return move ? move_file_no_replace(source, target) : copy_file_no_replace(source, target);
    }

    Folder& folder_for(const QString& target_folder) {
        auto found = folders.find(target_folder);
        if (found == folders.end()) {
            found = folders.insert(target_folder, Folder{stays_below(target_folder), false,
                                                         join_path(target_dir, target_folder),
                                                         success_text.arg(target_folder)});
        }
        return *found;
    }

    // Creates the category folder once per run; a failure is tried again for the next file.
    QString ready(const QString& target_folder) {
        Folder& folder = folder_for(target_folder);
        if (folder.created) {
            return {};
        }
        const QString error = ensure_directory(folder.path);
        folder.created = error.isEmpty();
        return error;
    }

    const QString target_dir;
    const bool move;
    const QString success_text;
    QHash<QString, Folder> folders;
};

}  // namespace

ClassificationResult FileClassifier::classify_files(const QList<FileItem>& files,
                                                    const QString& target_dir, const QString& mode,
                                                    const ClassifyProgress& progress_callback) {
    ClassificationResult result{0, 0, 0, 0, {}};
    SortRun run(target_dir, mode == QStringLiteral("move"));
    const int total = static_cast<int>(files.size());
    result.details.reserve(total);
    int position = 0;
    for (const FileItem& item : files) {
        ++position;
        DetailEntry detail = run.place(item);
        if (detail.status == QStringLiteral("skipped")) {
            ++result.skipped_count;
            result.details.append(std::move(detail));
            continue;  // nothing moved, nothing to report
        }
        if (detail.status == QStringLiteral("success")) {
            ++result.success_count;
            result.total_size += item.size;
        } else {
            ++result.fail_count;
        }
        result.details.append(std::move(detail));
        if (progress_callback) {
            progress_callback(position, total, item.name);
        }
    }
    return result;
}

QString FileClassifier::format_size(double size_bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = size_bytes;
    const char* unit = "PB";
    for (const char* candidate : units) {
        if (value < 1024) {
            unit = candidate;
            break;
        }
        value /= 1024;
    }
    char text[400];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return QString::fromLatin1(text);
}

CategoryCounts FileClassifier::get_file_count_by_category(const QList<FileItem>& files) {
    CategoryCounts counts;
    for (const FileItem& item : files) {
        ++counts[item.category];
    }
    return counts;
}

qint64 FileClassifier::get_total_size(const QList<FileItem>& files) {
    qint64 total = 0;
    for (const FileItem& item : files) {
        total += item.size;
    }
    return total;
}
