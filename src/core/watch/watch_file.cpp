#include "watch/watch_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <optional>

#include "platform/app_folders.h"
#include "platform/console.h"
#include "platform/json_file.h"
#include "watch/watch_refusal.h"

using nlohmann::ordered_json;

namespace {

bool is_known_files(const ordered_json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& file : value) {
        if (!file.is_array() || file.size() != 3 || !file[0].is_string() ||
            !file[1].is_number_integer() || !file[2].is_number_integer()) {
            return false;
        }
    }
    return true;
}

std::vector<KnownFile> known_files(const ordered_json& value) {
    std::vector<KnownFile> files;
    for (const auto& file : value) {
        files.push_back({qstring(file[0]), file[1].get<qint64>(), file[2].get<qint64>()});
    }
    return files;
}

ordered_json known_files_json(const std::vector<KnownFile>& files) {
    ordered_json array = ordered_json::array();
    for (const KnownFile& file : files) {
        array.push_back(ordered_json::array({utf8(file.name), file.size, file.mtime_ns}));
    }
    return array;
}

bool is_moved_across(const ordered_json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& file : value) {
        if (!file.is_array() || file.size() != 4 || !file[0].is_string() ||
            !file[1].is_number_integer() || !file[2].is_number_integer() || !file[3].is_string()) {
            return false;
        }
    }
    return true;
}

std::vector<MovedAcross> moved_across(const ordered_json& value) {
    std::vector<MovedAcross> files;
    for (const auto& file : value) {
        files.push_back(
            {{qstring(file[0]), file[1].get<qint64>(), file[2].get<qint64>()}, qstring(file[3])});
    }
    return files;
}

ordered_json moved_across_json(const std::vector<MovedAcross>& files) {
    ordered_json array = ordered_json::array();
    for (const MovedAcross& moved : files) {
        array.push_back(ordered_json::array(
            {utf8(moved.file.name), moved.file.size, moved.file.mtime_ns, utf8(moved.placed)}));
    }
    return array;
}

// Identities are written compactly: 64-bit digests, little-endian, one base64 string per list
// (200,000 of them take 2.1 MB).
std::optional<std::vector<quint64>> keys_of(const ordered_json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() % 8 != 0) {
        return std::nullopt;
    }
    std::vector<quint64> keys(static_cast<size_t>(decoded.decoded.size() / 8));
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = qFromLittleEndian<quint64>(decoded.decoded.constData() + i * 8);
    }
    return keys;
}

ordered_json keys_json(const std::vector<quint64>& keys) {
    QByteArray bytes(static_cast<qsizetype>(keys.size() * 8), Qt::Uninitialized);
    for (size_t i = 0; i < keys.size(); ++i) {
        qToLittleEndian(keys[i], bytes.data() + i * 8);
    }
    return bytes.toBase64().toStdString();
}

constexpr const char* KEY_LISTS[] = {"sorted_ids", "put_back_ids", "kept_ids"};

template <typename Memory>
auto& key_list(Memory& memory, int index) {
    return index == 0 ? memory.sorted_away : index == 1 ? memory.put_back : memory.kept;
}

bool is_watched_folder(const ordered_json& value) {
    if (!value.is_object() || !value.contains("folder") || !value["folder"].is_string()) {
        return false;
    }
    if (value.contains("target") && !value["target"].is_string()) {
        return false;
    }
    if (value.contains("wait_seconds")) {
        const ordered_json& wait = value["wait_seconds"];
        if (!wait.is_number_integer() || wait.get<qint64>() < MIN_WAIT_SECONDS ||
            wait.get<qint64>() > MAX_WAIT_SECONDS) {
            return false;
        }
    }
    if (value.contains("paused") && !value["paused"].is_boolean()) {
        return false;
    }
    if (value.contains("duplicates") && (!value["duplicates"].is_string() ||
                                         !duplicate_choice_of_key(qstring(value["duplicates"])))) {
        return false;
    }
    if (value.contains("similar") &&
        (!value["similar"].is_string() || !similar_choice_of_key(qstring(value["similar"])))) {
        return false;
    }
    if (value.contains("similarity") &&
        (!value["similarity"].is_string() || !similarity_of_key(qstring(value["similarity"])))) {
        return false;
    }
    if (value.contains("pause_reason") && !value["pause_reason"].is_string()) {
        return false;
    }
    if (value.contains("folder_id") &&
        (!value["folder_id"].is_array() || value["folder_id"].size() != 2 ||
         !value["folder_id"][0].is_number_unsigned() ||
         !value["folder_id"][1].is_number_unsigned())) {
        return false;
    }
    for (const char* const memory : {"sorted_away", "put_back"}) {
        if (value.contains(memory) && !is_known_files(value[memory])) {
            return false;
        }
    }
    for (const char* const keys : KEY_LISTS) {
        if (value.contains(keys) && !keys_of(value[keys])) {
            return false;
        }
    }
    if (value.contains("moved_across") && !is_moved_across(value["moved_across"])) {
        return false;
    }
    return !value.contains("kept_names") || is_string_array(value["kept_names"]);
}

// Checks every member's shape before anything is taken, so a bad file yields an empty list.
bool has_valid_shape(const ordered_json& root) {
    if (!root.is_object()) {
        return false;
    }
    if (root.contains("folders")) {
        if (!root["folders"].is_array()) {
            return false;
        }
        for (const auto& folder : root["folders"]) {
            if (!is_watched_folder(folder)) {
                return false;
            }
        }
    }
    if (root.contains("activity") && !is_string_array(root["activity"])) {
        return false;
    }
    if (root.contains("activity_runs") && !is_string_array(root["activity_runs"])) {
        return false;
    }
    return !root.contains("autostart") || root["autostart"].is_boolean();
}

WatchedFolder folder_from_json(const ordered_json& value) {
    WatchedFolder folder;
    folder.folder = qstring(value["folder"]);
    if (value.contains("target")) {
        folder.target = qstring(value["target"]);
    }
    folder.wait_seconds = value.value("wait_seconds", folder.wait_seconds);
    folder.paused = value.value("paused", false);
    if (value.contains("duplicates")) {
        folder.duplicates = *duplicate_choice_of_key(qstring(value["duplicates"]));
    }
    if (value.contains("similar")) {
        folder.similar = *similar_choice_of_key(qstring(value["similar"]));
    }
    if (value.contains("similarity")) {
        folder.similarity = *similarity_of_key(qstring(value["similarity"]));
    }
    if (folder.paused && value.contains("pause_reason")) {
        folder.pause_reason = qstring(value["pause_reason"]);
    }
    if (value.contains("kept_names")) {
        folder.memory.old_kept_names = to_string_list(value["kept_names"]);
    }
    if (value.contains("folder_id")) {
        folder.folder_device = value["folder_id"][0].get<quint64>();
        folder.folder_inode = value["folder_id"][1].get<quint64>();
    }
    if (value.contains("sorted_away")) {
        folder.memory.old_sorted_away = known_files(value["sorted_away"]);
    }
    if (value.contains("put_back")) {
        folder.memory.old_put_back = known_files(value["put_back"]);
    }
    for (int i = 0; i < 3; ++i) {
        if (value.contains(KEY_LISTS[i])) {
            key_list(folder.memory, i) = *keys_of(value[KEY_LISTS[i]]);
        }
    }
    if (value.contains("moved_across")) {
        folder.memory.moved_across = moved_across(value["moved_across"]);
    }
    return folder;
}

QString& watch_file_override() {
    static QString path;
    return path;
}

}  // namespace

void set_watch_file_path(const QString& path) {
    watch_file_override() = path;
}

QString watch_file_path() {
    if (!watch_file_override().isEmpty()) {
        return watch_file_override();
    }
    const QString folder = config_folder();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("watch.json"));
}

namespace {

std::optional<WatchList> watch_list_of(const QString& path) {
    const Result<ordered_json> root = read_json_file(path, WATCH_FILE_BYTES);
    if (!root || !has_valid_shape(*root)) {
        return std::nullopt;
    }
    WatchList list;
    if (root->contains("folders")) {
        QSet<QString> listed;
        for (const auto& folder : (*root)["folders"]) {
            WatchedFolder watched = folder_from_json(folder);
            // One folder under two spellings (a trailing slash, a link) is watched once: the
            // first entry's.
            const QString key = folder_key(watched.folder);
            if (listed.contains(key)) {
                continue;
            }
            listed.insert(key);
            list.folders.push_back(std::move(watched));
        }
    }
    if (root->contains("activity")) {
        list.activity = to_string_list((*root)["activity"]).mid(0, ACTIVITY_LINES);
    }
    if (root->contains("activity_runs")) {
        list.activity_runs = to_string_list((*root)["activity_runs"]).mid(0, list.activity.size());
    }
    while (list.activity_runs.size() < list.activity.size()) {
        list.activity_runs.append(QString());
    }
    list.autostart = root->value("autostart", false);
    return list;
}

}  // namespace

QString watch_backup_path(const QString& path) {
    return path + QStringLiteral(".bak");
}

WatchList read_watch_file(const QString& path, bool* restored) {
    if (restored != nullptr) {
        *restored = false;
    }
    if (!QFileInfo::exists(path)) {
        return {};
    }
    if (std::optional<WatchList> list = watch_list_of(path)) {
        // The last good copy, beside it, for the day the file cannot be read.
        QFile::remove(watch_backup_path(path) + QStringLiteral(".new"));
        if (QFile::copy(path, watch_backup_path(path) + QStringLiteral(".new"))) {
            QFile::remove(watch_backup_path(path));
            QFile::rename(watch_backup_path(path) + QStringLiteral(".new"),
                          watch_backup_path(path));
        }
        return *list;
    }
    if (std::optional<WatchList> list = watch_list_of(watch_backup_path(path))) {
        print_line(QStringLiteral("监视列表已从备份恢复: %1").arg(path));
        if (restored != nullptr) {
            *restored = true;
        }
        return *list;
    }
    print_line(QStringLiteral("监视列表文件无法读取，已忽略: %1").arg(path));
    return {};
}

Result<void> write_watch_file(const QString& path, const WatchList& list) {
    ordered_json folders = ordered_json::array();
    for (const WatchedFolder& folder : list.folders) {
        ordered_json entry = ordered_json::object();
        entry["folder"] = utf8(folder.folder);
        entry["target"] = utf8(folder.target);
        entry["wait_seconds"] = folder.wait_seconds;
        entry["paused"] = folder.paused;
        if (folder.duplicates != DuplicateChoice::sort_as_usual) {  // older lists stay as they were
            entry["duplicates"] = utf8(duplicate_choice_key(folder.duplicates));
        }
        if (folder.similar != SimilarChoice::off) {
            entry["similar"] = utf8(similar_choice_key(folder.similar));
            entry["similarity"] = utf8(similarity_key(folder.similarity));
        }
        if (folder.paused && !folder.pause_reason.isEmpty()) {
            entry["pause_reason"] = utf8(folder.pause_reason);
        }
        if (folder.folder_device != 0 || folder.folder_inode != 0) {
            entry["folder_id"] = ordered_json::array({folder.folder_device, folder.folder_inode});
        }
        const WatchMemory& memory = folder.memory;
        for (int i = 0; i < 3; ++i) {
            entry[KEY_LISTS[i]] = keys_json(key_list(memory, i));
        }
        entry["moved_across"] = moved_across_json(memory.moved_across);
        // What an older list kept by name, until a look has found it by identity.
        if (!memory.old_sorted_away.empty()) {
            entry["sorted_away"] = known_files_json(memory.old_sorted_away);
        }
        if (!memory.old_put_back.empty()) {
            entry["put_back"] = known_files_json(memory.old_put_back);
        }
        if (!memory.old_kept_names.isEmpty()) {
            entry["kept_names"] = to_json_array(memory.old_kept_names);
        }
        folders.push_back(std::move(entry));
    }
    ordered_json root = ordered_json::object();
    root["folders"] = std::move(folders);
    root["activity"] = to_json_array(list.activity.mid(0, ACTIVITY_LINES));
    const QStringList runs =
        list.activity_runs.mid(0, std::min<qsizetype>(ACTIVITY_LINES, list.activity.size()));
    if (std::any_of(runs.cbegin(), runs.cend(),
                    [](const QString& run) { return !run.isEmpty(); })) {
        root["activity_runs"] = to_json_array(runs);
    }
    root["autostart"] = list.autostart;
    return write_json_file(path, root, WATCH_FILE_BYTES);
}
