#include "watch_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "console.h"
#include "json_file.h"

using nlohmann::ordered_json;

namespace {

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
    if (value.contains("kept_names")) {
        folder.kept_names = to_string_list(value["kept_names"]);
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
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("watch.json"));
}

WatchList read_watch_file(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return {};
    }
    const std::optional<ordered_json> root = read_json_file(path);
    if (!root || !has_valid_shape(*root)) {
        print_line(QStringLiteral("监视列表文件无法读取，已忽略: %1").arg(path));
        return {};
    }
    WatchList list;
    if (root->contains("folders")) {
        for (const auto& folder : (*root)["folders"]) {
            list.folders.push_back(folder_from_json(folder));
        }
    }
    if (root->contains("activity")) {
        list.activity = to_string_list((*root)["activity"]).mid(0, ACTIVITY_LINES);
    }
    list.autostart = root->value("autostart", false);
    return list;
}

QString write_watch_file(const QString& path, const WatchList& list) {
    ordered_json folders = ordered_json::array();
    for (const WatchedFolder& folder : list.folders) {
        ordered_json entry = ordered_json::object();
        entry["folder"] = utf8(folder.folder);
        entry["target"] = utf8(folder.target);
        entry["wait_seconds"] = folder.wait_seconds;
        entry["paused"] = folder.paused;
        entry["kept_names"] = to_json_array(folder.kept_names);
        folders.push_back(std::move(entry));
    }
    ordered_json root = ordered_json::object();
    root["folders"] = std::move(folders);
    root["activity"] = to_json_array(list.activity.mid(0, ACTIVITY_LINES));
    root["autostart"] = list.autostart;
    return write_json_file(path, root);
}
