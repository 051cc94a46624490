#include "rules/rules_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/app_folders.h"
#include "platform/json_file.h"

using nlohmann::ordered_json;

namespace {

bool is_rule(const ordered_json& value) {
    return value.is_object() && value.contains("extensions") && value.contains("folder") &&
           is_string_array(value["extensions"]) && value["folder"].is_string();
}

// Checks every member's shape before anything is taken, so a bad file yields empty layers.
bool has_valid_shape(const ordered_json& root) {
    if (!root.is_object()) {
        return false;
    }
    if (root.contains("custom_rules")) {
        const auto& custom = root["custom_rules"];
        if (!custom.is_object()) {
            return false;
        }
        for (const auto& [name, list] : custom.items()) {
            if (!is_string_array(list)) {
                return false;
            }
        }
    }
    if (root.contains("user_modified_rules")) {
        const auto& edited = root["user_modified_rules"];
        if (!edited.is_object()) {
            return false;
        }
        for (const auto& [name, rule] : edited.items()) {
            if (!is_rule(rule)) {
                return false;
            }
        }
    }
    return !root.contains("deleted_categories") || is_string_array(root["deleted_categories"]);
}

RuleLayers layers_from_json(const ordered_json& root) {
    RuleLayers layers;
    if (root.contains("custom_rules")) {
        for (const auto& [name, list] : root["custom_rules"].items()) {
            layers.custom_rules[QString::fromStdString(name)] = to_string_list(list);
        }
    }
    if (root.contains("user_modified_rules")) {
        for (const auto& [name, rule] : root["user_modified_rules"].items()) {
            layers.user_modified_rules[QString::fromStdString(name)] =
                Rule{to_string_list(rule["extensions"]), qstring(rule["folder"])};
        }
    }
    if (root.contains("deleted_categories")) {
        layers.deleted_categories = to_string_list(root["deleted_categories"]);
    }
    return layers;
}

ordered_json rules_json(const RuleLayers& layers) {
    ordered_json root = ordered_json::object();
    ordered_json custom = ordered_json::object();
    for (const auto& [name, list] : layers.custom_rules) {
        custom[utf8(name)] = to_json_array(list);
    }
    ordered_json edited = ordered_json::object();
    for (const auto& [name, rule] : layers.user_modified_rules) {
        ordered_json entry = ordered_json::object();
        entry["extensions"] = to_json_array(rule.extensions);
        entry["folder"] = utf8(rule.folder);
        edited[utf8(name)] = std::move(entry);
    }
    root["custom_rules"] = std::move(custom);
    root["user_modified_rules"] = std::move(edited);
    root["deleted_categories"] = to_json_array(layers.deleted_categories);
    return root;
}

}  // namespace

RuleLayers read_rules_file(const QString& path) {
    const Result<ordered_json> root = read_json_file(path);
    if (!root || !has_valid_shape(*root)) {
        return {};
    }
    return layers_from_json(*root);
}

Result<void> check_rules_file(const QString& path) {
    const Result<ordered_json> root = read_json_file(path);
    if (!root) {
        return Failure{root.error()};
    }
    if (!has_valid_shape(*root)) {
        return Failure{QStringLiteral("内容不是规则文件的格式")};
    }
    return {};
}

QByteArray rules_file_text(const RuleLayers& layers) {
    return json_file_text(rules_json(layers));
}

Result<void> write_rules_file(const QString& path, const RuleLayers& layers) {
    return write_json_file(path, rules_json(layers));
}

QString user_rules_path() {
    const QString name = QStringLiteral("user_rules.json");
    const QString folder = config_folder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return name;
    }
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path) || !QFileInfo(name).isFile()) {
        return path;
    }
    QFile old_file(name);
    QSaveFile copy(path);
    if (!old_file.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        return name;
    }
    const QByteArray text = old_file.readAll();
    if (copy.write(text) != text.size() || !copy.commit()) {
        return name;  // the old file keeps serving; nothing is lost
    }
    return path;
}
