#pragma once

#include <nlohmann/json.hpp>

// The rules in force as `rules --json` lists them: each category by name with its extensions,
// folder and, where set, date_folders and rename, beside condition_rules and camera_folders as
// the rules file writes them. Given back as a rules file, such a listing is that whole table.

// Whether a document is such a listing (a member of a category's shape, no member of the rules
// file's own besides condition_rules).
bool is_rules_listing(const nlohmann::ordered_json& root);

// The rules file of the same effect: every category listed as edited, every built-in one not
// listed deleted. Members of another shape are kept where the rules file's check names them.
nlohmann::ordered_json rules_file_of_listing(const nlohmann::ordered_json& root);
