/*
 * Reads, checks and writes the JSON file of user rules with helpers of its own. A read passes its
 * gates in a fixed order: regular file, size, nesting depth, byte-order mark, parse, shape.
 * Failing one of them gives empty layers, and only after the last does layers_from_json take
 * values without testing them. The size and depth gates have to stay ahead of the parser, since
 * they bound what it is given. A write builds an ordered JSON object, turns it into text and
 * replaces the file through QSaveFile.
 */
#include "rules_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// toStdString encodes as UTF-8, the encoding the JSON library expects of its strings.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// get_ref throws when the value is not a string, so the type has to be checked first. Taking a
// reference spares a copy of the text.
QString qstring(const ordered_json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// An empty array passes; a single element of another type refuses the list.
bool is_string_array(const ordered_json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_string()) {
            return false;
        }
    }
    return true;
}

// Needs an array that is_string_array accepted. Order and duplicates are kept.
QStringList to_string_list(const ordered_json& array) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& element : array) {
        list.append(qstring(element));
    }
    return list;
}

// Extra members are ignored. contains is asked before each lookup, since looking up a missing key
// in a const object is undefined.
bool is_rule(const ordered_json& value) {
    return value.is_object() && value.contains("extensions") && value.contains("folder") &&
           is_string_array(value["extensions"]) && value["folder"].is_string();
}

// Checks every member's shape before anything is taken, so a bad file yields empty layers.
bool has_valid_shape(const ordered_json& root) {
    // An array or a bare value has no keys, so it would pass as a file without members if this
    // test were gone.
    if (!root.is_object()) {
        return false;
    }
    if (root.contains("custom_rules")) {
        const auto& custom = root["custom_rules"];
        if (!custom.is_object()) {
            return false;
        }
        for (const auto& [name, list] : custom.items()) {
            // One list of another shape refuses the whole file, not just its own entry.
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
    // The member may be missing, but null does not count as missing and is refused.
    return !root.contains("deleted_categories") || is_string_array(root["deleted_categories"]);
}

// Runs only after has_valid_shape. A member that is not there leaves its map or list empty.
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

// Starting from array() makes an empty list come out as [] and not as null.
ordered_json to_json_array(const QStringList& list) {
    ordered_json array = ordered_json::array();
    for (const QString& text : list) {
        array.push_back(utf8(text));
    }
    return array;
}

// A rules file holds three members two levels deep; anything far larger or deeper is not one,
// and must never reach the parser (deep nesting exhausts its stack).
constexpr qint64 MAX_FILE_BYTES = 8 * 1024 * 1024;
// The deepest path the format uses opens four brackets: the root, user_modified_rules, one rule
// and its extensions. The rest is room for members that are ignored.
constexpr int MAX_DEPTH = 16;

// Counts open brackets in one pass without building anything: sixteen levels pass, the seventeenth
// refuses the file. Unbalanced or mismatched brackets are not judged here; the parser rejects
// them.
bool nesting_within_bounds(const QByteArray& bytes) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        // Inside a string only its end matters, as brackets there are text. A backslash shields
        // just the next character, so an escaped quote keeps the string open, while a quote after
        // an escaped backslash closes it.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

RuleLayers read_rules_file(const QString& path) {
    // A pipe or device under the name would block the start or never end.
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_BYTES) {
        return {};
    }
    // One byte more than the limit is asked for, so a file that grew after the size test shows up
    // as 8388609 bytes and is refused instead of being cut off.
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES || !nesting_within_bounds(bytes)) {
        return {};
    }
    // The parser would skip a byte-order mark silently; the file format has none.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return {};
    }
    // With exceptions off, a syntax error or bad UTF-8 gives a discarded value, which is tested
    // before the shape is looked at.
    const ordered_json root = ordered_json::parse(bytes.cbegin(), bytes.cend(), nullptr,
                                                  /*allow_exceptions=*/false);
    if (root.is_discarded() || !has_valid_shape(root)) {
        return {};
    }
    return layers_from_json(root);
}

// Members appear in the order they are added, as ordered_json does not sort them. The three layers
// are written even when empty.
QByteArray rules_file_text(const RuleLayers& layers) {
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

    // Strings never hold a raw line break (the writer escapes it), so this only touches layout.
    QByteArray text = QByteArray::fromStdString(
        root.dump(2, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace));
#ifdef Q_OS_WIN
    // write_rules_file opens its file without the Text flag, so the line ends have to be converted
    // here.
    text.replace("\n", "\r\n");
#endif
    return text;
}

// Gives an empty string on success, else the reason. The data sits in a temporary file until
// commit, so an early return leaves the old file as it was.
QString write_rules_file(const QString& path, const RuleLayers& layers) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    const QByteArray text = rules_file_text(layers);
    if (file.write(text) != text.size()) {
        // The reason is copied first, so that cancelling cannot change it.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

QString user_rules_path() {
    const QString name = QStringLiteral("user_rules.json");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return name;
    }
    const QString path = QDir(folder).filePath(name);
    // The copy is made only when the config folder has no file and the working directory has one,
    // so a success is not repeated.
    if (QFileInfo::exists(path) || !QFileInfo(name).isFile()) {
        return path;
    }
    QFile old_file(name);
    QSaveFile copy(path);
    if (!old_file.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        return name;
    }
    const QByteArray text = old_file.readAll();
    // A short write or a failed commit discards the copy. Nothing then exists under path, so the
    // next call tries again.
    if (copy.write(text) != text.size() || !copy.commit()) {
        return name;  // the old file keeps serving; nothing is lost
    }
    return path;
}
