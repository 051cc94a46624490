// The JSON Schema of the rules file (docs/rules.schema.json) agrees with the program: its
// examples and what the program writes validate and are read, and what the program refuses
// does not validate.
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/platform/json_file.h"
#include "core/rules/rules_file.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::ordered_json;

// The subset of JSON Schema the rules file's schema uses: type, enum, minimum, properties,
// required, additionalProperties (false or a schema), items and $ref into $defs.
class SchemaCheck {
  public:
    explicit SchemaCheck(ordered_json schema) : root(std::move(schema)) {}

    bool valid(const ordered_json& value) const { return valid(value, root); }

  private:
    bool valid(const ordered_json& value, const ordered_json& schema) const {
        if (schema.contains("$ref")) {
            const std::string ref = schema["$ref"];
            return valid(value, root["$defs"][ref.substr(std::string("#/$defs/").size())]);
        }
        if (schema.contains("type") && !of_type(value, schema["type"])) {
            return false;
        }
        if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(),
                                                 value) == schema["enum"].end()) {
            return false;
        }
        if (schema.contains("minimum") && value.is_number() && value < schema["minimum"]) {
            return false;
        }
        if (value.is_array() && schema.contains("items")) {
            for (const ordered_json& item : value) {
                if (!valid(item, schema["items"])) {
                    return false;
                }
            }
        }
        return !value.is_object() || valid_object(value, schema);
    }

    bool valid_object(const ordered_json& value, const ordered_json& schema) const {
        if (schema.contains("required")) {
            for (const std::string key : schema["required"]) {
                if (!value.contains(key)) {
                    return false;
                }
            }
        }
        const ordered_json properties = schema.value("properties", ordered_json::object());
        for (const auto& [key, member] : value.items()) {
            if (properties.contains(key)) {
                if (!valid(member, properties[key])) {
                    return false;
                }
            } else if (schema.contains("additionalProperties")) {
                const ordered_json& other = schema["additionalProperties"];
                if (other.is_boolean() ? !other.get<bool>() : !valid(member, other)) {
                    return false;
                }
            }
        }
        return true;
    }

    static bool of_type(const ordered_json& value, const std::string& type) {
        return (type == "object" && value.is_object()) || (type == "array" && value.is_array()) ||
               (type == "string" && value.is_string()) ||
               (type == "integer" && value.is_number_integer()) ||
               (type == "boolean" && value.is_boolean());
    }

    ordered_json root;
};

class RulesSchemaTest : public TempDirTest {
  protected:
    static QByteArray resource(const QString& name) {
        QFile file(QStringLiteral(":/") + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }
    static ordered_json schema() {
        return ordered_json::parse(resource(QStringLiteral("rules.schema.json")).toStdString());
    }
    // The guide's examples of the rules file: its ```json blocks, a fragment of members made a
    // document.
    static QList<ordered_json> guide_examples() {
        const QString page = QString::fromUtf8(resource(QStringLiteral("guide/rules.md")));
        QList<ordered_json> examples;
        const QString open = QStringLiteral("```json\n");
        for (qsizetype at = page.indexOf(open); at >= 0; at = page.indexOf(open, at + 1)) {
            const qsizetype start = at + open.size();
            QString block = page.mid(start, page.indexOf(QStringLiteral("```"), start) - start);
            if (!block.trimmed().startsWith(u'{')) {
                block = u'{' + block + u'}';
            }
            examples.append(ordered_json::parse(block.toStdString()));
        }
        return examples;
    }
    // Whether the program takes the document as a given rules file.
    bool taken(const ordered_json& document) {
        write_file("rules.json", QByteArray::fromStdString(document.dump()));
        return static_cast<bool>(check_rules_file(path("rules.json")));
    }
};

TEST_F(RulesSchemaTest, DocumentedExamplesAndWrittenFilesValidate) {
    const ordered_json described = schema();
    const SchemaCheck check(described);
    ASSERT_FALSE(described["examples"].empty());
    QList<ordered_json> examples = guide_examples();
    ASSERT_GE(examples.size(), 2) << "the guide shows the rules file";
    for (const ordered_json& example : described["examples"]) {
        examples.append(example);
    }
    for (const ordered_json& example : examples) {
        EXPECT_TRUE(check.valid(example)) << example.dump();
        EXPECT_TRUE(taken(example)) << example.dump();
    }
    // What the program writes, every kind of member present.
    write_file("full.json", QByteArray::fromStdString(described["examples"][0].dump()));
    RuleLayers layers = read_rules_file(path("full.json"));
    layers.custom_rules[QStringLiteral("设计稿")] = {QStringLiteral(".psd")};
    layers.user_modified_rules[QStringLiteral("图片")] =
        Rule{{QStringLiteral(".jpg")}, QStringLiteral("相片")};
    layers.deleted_categories = {QStringLiteral("音乐")};
    const ordered_json written = ordered_json::parse(rules_file_text(layers).toStdString());
    EXPECT_TRUE(check.valid(written)) << written.dump();
    // The same rules, whatever order the keys of each come in.
    EXPECT_EQ(nlohmann::json::parse(written["condition_rules"].dump()),
              nlohmann::json::parse(described["examples"][0]["condition_rules"].dump()));
}

TEST_F(RulesSchemaTest, WhatTheProgramRefusesDoesNotValidate) {
    const SchemaCheck check(schema());
    const char* const refused[] = {
        R"({"colour": 1})",
        R"({"custom_rules": {"设计稿": ".psd"}})",
        R"({"condition_rules": [{"name": "a", "patterns": ["*"], "folder": "a"}]})",
        R"({"condition_rules": [{"name": "a", "min_size": -1, "folder": "a"}]})",
        R"({"condition_rules": [{"name": "a", "kind": "pictures", "folder": "a"}]})",
        R"({"condition_rules": [{"name": "a", "match": "some", "folder": "a"}]})",
        R"({"condition_rules": [{"name": "a", "content_contains": "x", "folder": "a"}]})",
        R"({"condition_rules": [{"name": "a", "any": [{"name": "b"}], "folder": "a"}]})",
        R"({"condition_rules": [{"content_contains": ["x"], "folder": "a"}]})",
        R"({"date_folders": {"图片": "monthly"}})",
    };
    for (const char* text : refused) {
        const ordered_json document = ordered_json::parse(text);
        EXPECT_FALSE(check.valid(document)) << text;
        EXPECT_FALSE(taken(document)) << text;
    }
}

}  // namespace
