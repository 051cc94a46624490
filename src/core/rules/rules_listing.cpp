#include "rules/rules_listing.h"

#include "platform/json_file.h"
#include "rules/builtin_rules.h"

using nlohmann::ordered_json;

namespace {

const char* const FILE_SECTIONS[] = {"custom_rules", "user_modified_rules", "deleted_categories",
                                     "date_folders", "rename_templates"};

}  // namespace

bool is_rules_listing(const ordered_json& root) {
    if (!root.is_object()) {
        return false;
    }
    bool category = false;
    for (const auto& [key, value] : root.items()) {
        for (const char* section : FILE_SECTIONS) {
            if (key == section) {
                return false;
            }
        }
        category = category ||
                   (key != "condition_rules" && value.is_object() && value.contains("extensions"));
    }
    return category;
}

ordered_json rules_file_of_listing(const ordered_json& root) {
    ordered_json file = ordered_json::object();
    ordered_json edited = ordered_json::object();
    ordered_json spread = ordered_json::object();
    ordered_json renames = ordered_json::object();
    for (const auto& [key, value] : root.items()) {
        if (key == "condition_rules" || key == "camera_folders") {
            continue;
        }
        ordered_json rule = value;
        if (rule.is_object()) {
            for (auto [name, section] :
                 {std::pair{"date_folders", &spread}, std::pair{"rename", &renames}}) {
                if (rule.contains(name)) {
                    (*section)[key] = rule[name];
                    rule.erase(name);
                }
            }
        }
        edited[key] = std::move(rule);
    }
    ordered_json deleted = ordered_json::array();
    for (const auto& [category, rule] : DEFAULT_RULES) {
        if (!root.contains(utf8(category))) {
            deleted.push_back(utf8(category));
        }
    }
    file["custom_rules"] = ordered_json::object();
    file["user_modified_rules"] = std::move(edited);
    file["deleted_categories"] = std::move(deleted);
    if (root.contains("condition_rules")) {
        file["condition_rules"] = root["condition_rules"];
    }
    if (!spread.empty()) {
        file["date_folders"] = std::move(spread);
    }
    if (root.contains("camera_folders")) {
        file["camera_folders"] = root["camera_folders"];
    }
    if (!renames.empty()) {
        file["rename_templates"] = std::move(renames);
    }
    return file;
}
