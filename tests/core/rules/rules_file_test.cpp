#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/rules/condition_rules.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules.h"
#include "core/rules/rules_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using RulesFileTest = TempDirTest;

// The file's text with the platform's line endings (CRLF on Windows) read as "\n".
QByteArray unix_lines(QByteArray text) {
#ifdef _WIN32
    EXPECT_FALSE(QByteArray(text).replace("\r\n", "").contains('\n')) << "every break is CRLF";
#endif
    return text.replace("\r\n", "\n");
}

TEST_F(RulesFileTest, WritesTheDocumentedLayoutByteForByte) {
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.edit_rule("图片", {".jpg", ".png"}, "图片"));
    EXPECT_TRUE(store.delete_category("视频"));
    const QByteArray expected =
        "{\n"
        "  \"custom_rules\": {},\n"
        "  \"user_modified_rules\": {\n"
        "    \"图片\": {\n"
        "      \"extensions\": [\n"
        "        \".jpg\",\n"
        "        \".png\"\n"
        "      ],\n"
        "      \"folder\": \"图片\"\n"
        "    }\n"
        "  },\n"
        "  \"deleted_categories\": [\n"
        "    \"视频\"\n"
        "  ]\n"
        "}";
    EXPECT_EQ(unix_lines(read_file("user_rules.json")), expected);
}

TEST_F(RulesFileTest, RoundTripsEveryLayerInOrder) {
    {
        RuleStore store{default_rules_file()};
        EXPECT_TRUE(store.quick_add("z", {".b", ".a"}));
        EXPECT_TRUE(store.quick_add("a", {".c"}));
        EXPECT_TRUE(store.edit_rule("文档", {".txt"}, "文字"));
        EXPECT_TRUE(store.edit_rule("带\"引号\\和\t制表", {".q"}, "f"));
        EXPECT_TRUE(store.delete_category("音乐"));
        EXPECT_TRUE(store.delete_category("图片"));
    }
    RuleStore reread{default_rules_file()};
    ASSERT_EQ(reread.custom_rules().size(), 2u);
    EXPECT_EQ(reread.custom_rules().begin()->first, "z");
    EXPECT_EQ(reread.custom_rules().at("z"), QStringList({".b", ".a"}));
    EXPECT_EQ(reread.deleted_categories(), QStringList({"音乐", "图片"}));
    EXPECT_TRUE(reread.is_rule_modified("带\"引号\\和\t制表"));
    EXPECT_EQ(reread.all_rules().at("文档").folder, "文字");
    EXPECT_TRUE(read_file("user_rules.json").contains("\\\"引号\\\\和\\t制表"));
}

TEST_F(RulesFileTest, UnreadableOrMalformedFilesGiveEmptyLayersSilently) {
    const QByteArray cases[] = {
        "{}",
        "not json",
        "[1, 2]",
        "\"text\"",
        "",
        "\xEF\xBB\xBF{\"deleted_categories\": [\"图片\"]}",
        "{\"deleted_categories\": [\"\xff\"]}",
        "{\"deleted_categories\": \"图片\"}",
        "{\"deleted_categories\": [1]}",
        "{\"custom_rules\": [\".x\"]}",
        "{\"custom_rules\": {\"a\": \".x\"}}",
        "{\"user_modified_rules\": {\"图片\": {\"extensions\": [\".x\"]}}}",
        "{\"user_modified_rules\": {\"图片\": {\"extensions\": \".x\", \"folder\": \"f\"}}}",
        "{\"user_modified_rules\": {\"图片\": {\"extensions\": [], \"folder\": 3}}, "
        "\"deleted_categories\": [\"视频\"]}",
        "{\"user_modified_rules\": null}",
    };
    for (const QByteArray& content : cases) {
        write_file("user_rules.json", content);
        testing::internal::CaptureStdout();
        RuleStore store{default_rules_file()};
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(store.all_rules().size(), 7u) << content.toStdString();
        EXPECT_TRUE(store.deleted_categories().isEmpty()) << content.toStdString();
        EXPECT_TRUE(store.custom_rules().empty()) << content.toStdString();
        EXPECT_FALSE(store.is_rule_modified("图片")) << content.toStdString();
        EXPECT_EQ(read_file("user_rules.json"), content) << "left untouched";
    }
}

TEST_F(RulesFileTest, FirstChangeAfterBadFileWritesOnlyTheNewState) {
    write_file("user_rules.json", "[\"broken\"]");
    RuleStore store{default_rules_file()};
    EXPECT_TRUE(store.delete_category("图片"));
    RuleLayers layers;
    layers.deleted_categories = {"图片"};
    EXPECT_EQ(read_file("user_rules.json"), rules_file_text(layers));
}

TEST_F(RulesFileTest, OtherMembersAreIgnoredAndDroppedOnNextWrite) {
    write_file("user_rules.json",
               "{\"version\": 2, \"deleted_categories\": [\"图片\"], \"custom_rules\": "
               "{\"x\": [\".x\"]}}");
    RuleStore store{default_rules_file()};
    EXPECT_EQ(store.deleted_categories(), QStringList({"图片"}));
    EXPECT_TRUE(store.save());
    const QByteArray text = unix_lines(read_file("user_rules.json"));
    EXPECT_FALSE(text.contains("version"));
    EXPECT_TRUE(
        text.startsWith("{\n  \"custom_rules\": {\n    \"x\": [\n      \".x\"\n    ]\n  },"));
}

// An entry of condition_rules that is no rule (a misspelt key, a value of the wrong type, no
// condition) never becomes a rule for every file: a file given to a command is refused naming
// the place; the window's own file keeps the entry, invalid and ignored, and writes it back as
// it was while the rules around it are kept.
TEST_F(RulesFileTest, ConditionEntriesThatAreNoRuleAreNamedAndNeverTakeFiles) {
    const struct {
        const char* entry;
        const char* problem;
    } cases[] = {
        {R"({"name": "日志", "patterns": ["*.log"], "folder": "日志"})", "未知的键「patterns」"},
        {R"({"name": "日志", "extensions": ".log", "folder": "日志"})",
         "「extensions」应为文本的列表"},
        {R"({"name": "大", "min_size": "10", "folder": "大"})", "「min_size」应为不小于 0 的整数"},
        {R"({"name": "旧", "older_than_days": -3, "folder": "旧"})",
         "「older_than_days」应为不小于 0 的整数"},
        {R"({"name": "图", "kind": "photo", "folder": "图"})",
         "「kind」应为 image、video、audio、document 或 archive"},
        {R"({"name": 3, "extensions": [".log"], "folder": "日志"})", "「name」应为文本"},
        {R"({"name": "日志", "extensions": [".log"]})", "缺少「folder」"},
        {R"({"name": "日志", "extensions": [".log"], "folder": "日志", "rename": 1})",
         "「rename」应为文本"},
        {R"({"name": "日志", "folder": "日志"})", "没有任何条件"},
        {R"({"name": "日志", "extensions": [], "rename": "{原名}", "folder": "日志"})",
         "没有任何条件"},
        {R"("*.log")", "应为对象"},
    };
    const QByteArray good = R"({"name": "发票", "name_contains": ["发票"], "folder": "发票"})";
    for (const auto& [entry, problem] : cases) {
        const QByteArray text =
            R"({"deleted_categories": ["视频"], "condition_rules": [)" + good + ", " + entry + "]}";
        write_file("rules.json", text);
        const Result<void> checked = check_rules_file(path("rules.json"));
        ASSERT_FALSE(checked) << entry;
        EXPECT_EQ(checked.code(), FailureCode::invalid);
        const QString place = QString::fromUtf8(entry).startsWith('{') ? "condition_rules[1] 中"
                                                                       : "condition_rules[1] ";
        EXPECT_EQ(checked.error(), "规则文件无效：" + place + problem);

        RuleStore store(path("rules.json"));
        EXPECT_EQ(store.deleted_categories(), QStringList({"视频"})) << "the rest is read";
        const ConditionRules rules = store.condition_rules();
        ASSERT_EQ(rules.size(), 2) << entry;
        EXPECT_TRUE(check_condition_rule(rules[0]));
        EXPECT_EQ(check_condition_rule(rules[1]).error(), problem);
        const CompiledConditionRule compiled = CompiledConditionRule::compile(rules[1]);
        EXPECT_EQ(compiled.problem, problem);
        EXPECT_FALSE(compiled.folder) << "never asked, so it takes no file";
        EXPECT_EQ(store.snapshot()->conditions.size(), 2);

        ASSERT_TRUE(store.delete_category("音乐"));
        const auto written = nlohmann::ordered_json::parse(read_file("rules.json").toStdString());
        if (!rules[1].read_problem.isEmpty()) {
            EXPECT_EQ(written["condition_rules"][1], nlohmann::ordered_json::parse(entry))
                << "written back as it was";
        }
        EXPECT_EQ(check_rules_file(path("rules.json")).error(), checked.error()) << "still told";
        EXPECT_EQ(written["condition_rules"][0], nlohmann::ordered_json::parse(good.data()));
    }
}

// A file given to a command is of the rules file's shape everywhere, or is refused naming the
// first place where it is not; the window's own file passes over members it does not know.
TEST_F(RulesFileTest, GivenFilesAreRefusedNamingThePlace) {
    const struct {
        const char* text;
        const char* problem;  // empty: the file is used
    } cases[] = {
        {R"({"conditon_rules": []})", "未知的键「conditon_rules」"},
        {R"({"custom_rules": []})", "custom_rules 应为对象"},
        {R"({"custom_rules": {"设计": ".psd"}})", "custom_rules「设计」应为文本的列表"},
        {R"({"user_modified_rules": {"图片": {"extensions": [".jpg"], "folder": "图", "kind": 1}}})",
         "user_modified_rules「图片」中未知的键「kind」"},
        {R"({"user_modified_rules": {"图片": {"extensions": [".jpg"]}}})",
         "user_modified_rules「图片」中缺少「folder」"},
        {R"({"user_modified_rules": {"图片": 3}})", "user_modified_rules「图片」应为对象"},
        {R"({"deleted_categories": "图片"})", "deleted_categories 应为文本的列表"},
        {R"({"condition_rules": {}})", "condition_rules 应为列表"},
        {R"({"date_folders": {"图片": "month"}})",
         "date_folders「图片」应为 none、year、year_month 或 year_month_day"},
        {R"({"rename_templates": {"图片": 1}})", "rename_templates「图片」应为文本"},
        {R"([])", "内容应为对象"},
        {R"({"condition_rules": [{"name": "x", "extensions": [".x"], "folder": "{年份}"}]})",
         "condition_rules[0] 中文件夹模板无效：未知的部分「{年份}」"},
        {R"({"custom_rules": {"设计": [".psd"]}, "date_folders": {"图片": "year"},
             "condition_rules": [{"name": "x", "extensions": [".x"], "folder": "x"}]})",
         ""},
    };
    for (const auto& [text, problem] : cases) {
        write_file("rules.json", text);
        const Result<void> checked = check_rules_file(path("rules.json"));
        if (*problem == '\0') {
            EXPECT_TRUE(checked) << text << ": " << checked.error().toStdString();
        } else {
            EXPECT_EQ(checked ? QString() : checked.error(),
                      QStringLiteral("规则文件无效：") + QString::fromUtf8(problem));
        }
    }
    write_file("rules.json", R"({"conditon_rules": [], "deleted_categories": ["图片"]})");
    EXPECT_EQ(read_rules_file(path("rules.json")).deleted_categories, QStringList({"图片"}));
}

TEST_F(RulesFileTest, ReplacementLeavesNoTemporaryFiles) {
    RuleStore store{default_rules_file()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(store.edit_rule(QStringLiteral("c%1").arg(i), {".x"}, "f"));
    }
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"user_rules.json"}));
}

}  // namespace

namespace {

bool layers_empty(const RuleLayers& layers) {
    return layers.custom_rules.empty() && layers.user_modified_rules.empty() &&
           layers.deleted_categories.isEmpty();
}

// Rules follow the user: they live in the config folder, and the working directory's file of an
// earlier version is taken over once, never over rules the config folder already has.
TEST_F(RulesFileTest, UserRulesLiveInTheConfigFolderAndTheOldFileMovesInOnce) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("OrdvaleRulesTest"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir(folder).removeRecursively();
    const QString expected = QDir(folder).filePath("user_rules.json");

    EXPECT_EQ(user_rules_path(), expected);
    EXPECT_FALSE(QFile::exists(expected)) << "nothing to take over: no file is made";

    write_file("user_rules.json", R"({"custom_rules": {"设计": [".psd"]}})");
    EXPECT_EQ(user_rules_path(), expected);
    EXPECT_EQ(read_rules_file(expected).custom_rules.at("设计"), QStringList({".psd"}));

    write_file("user_rules.json", R"({"custom_rules": {"旧": [".old"]}})");
    EXPECT_EQ(user_rules_path(), expected);
    EXPECT_EQ(read_rules_file(expected).custom_rules.count("旧"), 0u) << "taken over once only";

    set_default_rules_file(expected);
    RuleStore store{default_rules_file()};
    set_default_rules_file(QString());
    EXPECT_EQ(store.category_of("a.psd").first, "设计");
    EXPECT_TRUE(store.add_custom_rule(".ai", "设计"));
    EXPECT_EQ(read_rules_file(expected).custom_rules.at("设计"), QStringList({".psd", ".ai"}));
    QDir(folder).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace

TEST_F(RulesFileTest, HostileFilesGiveEmptyLayersWithoutCrashOrStall) {
    const QByteArray deep_array = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray deep_object =
        "{\"custom_rules\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
    const QByteArray huge = "{\"deleted_categories\": [\"" + QByteArray(9 << 20, 'a') + "\"]}";
    const QByteArray cases[] = {deep_array, deep_object, huge};
    for (const QByteArray& content : cases) {
        write_file("user_rules.json", content);
        EXPECT_TRUE(finishes_in_child(
            [this] {
                if (!layers_empty(read_rules_file(path("user_rules.json")))) {
                    std::exit(3);
                }
            },
            20))
            << content.left(40).toStdString();
    }
}

TEST_F(RulesFileTest, PipeOrDeviceUnderTheNameIsNotRead) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes or devices in folders";
#else
    ASSERT_EQ(::mkfifo(path("user_rules.json").toLocal8Bit().constData(), 0600), 0);
    EXPECT_TRUE(finishes_in_child([this] { read_rules_file(path("user_rules.json")); }, 10));
    QFile::remove(path("user_rules.json"));
    ASSERT_TRUE(QFile::link("/dev/zero", path("user_rules.json")));
    EXPECT_TRUE(finishes_in_child([this] { read_rules_file(path("user_rules.json")); }, 10));
#endif
}

// Mutated and random files: the reader never crashes and gives either the three layers of a
// well-formed file or three empty ones.
TEST_F(RulesFileTest, RandomAndMutatedFilesNeverCrashTheReader) {
    RuleStore writer{default_rules_file()};
    EXPECT_TRUE(writer.edit_rule("图片", {".jpg", ".png"}, "图片"));
    EXPECT_TRUE(writer.add_custom_rule(".x", "自定义"));
    EXPECT_TRUE(writer.delete_category("视频"));
    const QByteArray valid = read_file("user_rules.json");
    std::mt19937 rng(7);
    const char alphabet[] = "{}[]\",:\\ 0123456789.-+eEtrufalsn\xe5\x9b\xbe\xff\x00u";
    for (int round = 0; round < 3000; ++round) {
        QByteArray content;
        if (round % 4 == 0) {
            const int length = static_cast<int>(rng() % 300);
            for (int i = 0; i < length; ++i) {
                content.append(alphabet[rng() % (sizeof alphabet - 1)]);
            }
        } else {
            content = valid;
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < edits && !content.isEmpty(); ++i) {
                const qsizetype at = static_cast<qsizetype>(rng() % content.size());
                switch (rng() % 4) {
                    case 0:
                        content[at] = alphabet[rng() % (sizeof alphabet - 1)];
                        break;
                    case 1:
                        content.remove(at, 1 + static_cast<qsizetype>(rng() % 8));
                        break;
                    case 2:
                        content.insert(
                            at, content.mid(static_cast<qsizetype>(rng() % content.size()), 12));
                        break;
                    default:
                        content.insert(at, QByteArray(static_cast<int>(rng() % 40), '['));
                        break;
                }
            }
        }
        write_file("user_rules.json", content);
        const RuleLayers layers = read_rules_file(path("user_rules.json"));
        for (const auto& [name, rule] : layers.user_modified_rules) {
            EXPECT_FALSE(rule.folder.isNull()) << content.toStdString();
        }
    }
}
