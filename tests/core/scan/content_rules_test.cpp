#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/content/content_problem.h"
#include "core/rules/condition_rules.h"
#include "core/rules/rules_file.h"
#include "support/document_files.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

using ContentRulesTest = TempDirTest;

const char* const RULES = R"json({
  "condition_rules": [
    {"name": "发票", "content_contains": ["增值税"], "extensions": [".txt", ".docx"],
     "folder": "发票"},
    {"name": "合同", "match": "any", "name_contains": ["contract"], "content_contains": ["甲方"],
     "folder": "合同"},
    {"name": "编号", "kind": "document", "content_matches": "编号[:：](?<号>\\d+)",
     "none": [{"content_contains": ["草稿"]}], "folder": "编号"}
  ]
})json";

const FileItem& named(const QList<FileItem>& files, const QString& name) {
    return *std::find_if(files.begin(), files.end(),
                         [&](const FileItem& item) { return item.name == name; });
}

TEST_F(ContentRulesTest, TextIsReadOnlyWhereARuleNeedsItAndDecides) {
    write_file("user_rules.json", RULES);
    write_file("w/a.txt", QStringLiteral("增值税专用ＦＡ票").toUtf8());
    write_file("w/b.docx", docx_file({QStringLiteral("甲方：某某公司")}));
    write_file("w/contract.jpg", "not a jpeg");
    write_file("w/c.odt", odt_file({QStringLiteral("编号：42")}));
    write_file("w/d.odt", odt_file({QStringLiteral("编号：43"), QStringLiteral("草稿")}));
    write_file("w/e.txt", "hello");
    write_file("w/bomb.docx",
               zip_file({{QStringLiteral("word/document.xml"), QByteArray(17 << 20, '\0')}}));
    write_file("w/photo.jpg", "not a jpeg either");
    TestEngine engine;
    int told = -1;
    const Scanned scanned = engine.session.scan(path("w"), {}, engine.stop.get_token(), {}, {},
                                                [&](int count) { told = count; });
    // contract.jpg is taken by its name, photo.jpg has no text: neither is read.
    EXPECT_EQ(told, 6);
    const QHash<QString, QString> expected = {
        {"a.txt", "发票"}, {"b.docx", "合同"}, {"contract.jpg", "合同"}, {"c.odt", "编号"},
        {"d.odt", "文档"}, {"e.txt", "文档"},  {"bomb.docx", "文档"},    {"photo.jpg", "图片"},
    };
    for (const auto& [name, folder] : expected.asKeyValueRange()) {
        EXPECT_EQ(named(scanned.files, name).target_folder, folder) << name.toStdString();
    }
    EXPECT_EQ(named(scanned.files, "photo.jpg").content(), nullptr);
    EXPECT_EQ(named(scanned.files, "contract.jpg").content(), nullptr);
    const std::vector<Decided> decided =
        engine.session.decisions(scanned.files, scanned.report.started_ns);
    const auto reason = [&](const QString& name) {
        const auto at = std::find_if(scanned.files.begin(), scanned.files.end(),
                                     [&](const FileItem& item) { return item.name == name; });
        return decided[static_cast<size_t>(at - scanned.files.begin())].rule;
    };
    EXPECT_EQ(reason("c.odt"),
              QStringLiteral("条件规则：编号（内容匹配「编号[:：](?<号>\\d+)」）"));
    EXPECT_EQ(reason("a.txt"), QStringLiteral("条件规则：发票（内容包含「增值税」）"));
    EXPECT_EQ(reason("contract.jpg"), QStringLiteral("条件规则：合同")) << "taken by its name";
    EXPECT_EQ(
        reason("bomb.docx"),
        QStringLiteral("文档（%1）").arg(content_problem_text(ContentProblem::member_too_large)));
}

TEST_F(ContentRulesTest, AStoppedScanReadsNoText) {
    write_file("user_rules.json", RULES);
    write_file("w/a.txt", "增值税");
    TestEngine engine;
    int told = -1;
    const Scanned scanned =
        engine.session.scan(path("w"), {}, engine.stop.get_token(), {}, {}, [&](int count) {
            told = count;
            engine.stop.request_stop();
        });
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(scanned.stopped);
    EXPECT_EQ(scanned.files.first().content(), nullptr);
}

TEST_F(ContentRulesTest, GroupsAndTextConditionsSurviveTheRulesFile) {
    write_file("rules.json", R"json({"condition_rules": [
      {"name": "x", "match": "any", "content_contains": ["甲方"],
       "content_matches": "(?<卖方>\\S+)公司",
       "any": [{"name_contains": ["a"]}, {"all": [{"kind": "image"}, {"none": [{"min_size": 5}]}]}],
       "folder": "x"}]})json");
    const RuleLayers layers = read_rules_file(path("rules.json"));
    ASSERT_EQ(layers.condition_rules.size(), 1);
    const ConditionRule& rule = layers.condition_rules.first();
    EXPECT_TRUE(rule.read_problem.isEmpty()) << rule.read_problem.toStdString();
    EXPECT_EQ(rule.match, ConditionMatch::any);
    ASSERT_EQ(rule.groups.size(), 1U);
    EXPECT_EQ(rule.groups[0].members.size(), 2U);
    EXPECT_TRUE(is_advanced(rule));
    ASSERT_TRUE(write_rules_file(path("again.json"), layers));
    EXPECT_EQ(read_rules_file(path("again.json")).condition_rules, layers.condition_rules);

    // Too deep, an invalid pattern: the rule says why.
    ConditionRule deep = rule;
    deep.groups = {};
    ConditionRule level;
    level.min_size = 1;
    for (int i = 0; i < MAX_GROUP_DEPTH + 1; ++i) {
        ConditionRule outer;
        outer.groups.push_back({GroupKind::all, {level}});
        level = outer;
    }
    deep.groups = level.groups;
    EXPECT_FALSE(check_condition_rule(deep));
    ConditionRule bad = rule;
    bad.content_matches = "(";
    EXPECT_TRUE(check_condition_rule(bad).error().startsWith(QStringLiteral("正则表达式无效：")));
}

}  // namespace

namespace {

// {内容:名字} takes the named group of the deciding rule's pattern, cleaned as a name part.
TEST_F(ContentRulesTest, CapturesFillFolderAndNameTemplates) {
    write_file("user_rules.json", R"json({"condition_rules": [
      {"name": "发票", "match": "any", "name_contains": ["dzfp"],
       "content_matches": "销售方名称[:：]\\s*(?<卖方>[^\\n]+)\\n发票号码[:：]\\s*(?<号码>\\d+)",
       "folder": "发票/{内容:卖方}", "rename": "{内容:号码}_{原名}"}]})json");
    write_file("w/a.docx", docx_file({QStringLiteral("销售方名称：  上海某某|有限公司  "),
                                      QStringLiteral("发票号码：24312000000112345678")}));
    write_file("w/dzfp_1.txt", "no labels here");
    write_file("w/note.txt", "nothing");
    TestEngine engine;
    const QList<FileItem> files = engine.scan(path("w"));
    EXPECT_EQ(named(files, "a.docx").target_folder, "发票/上海某某_有限公司");
    EXPECT_EQ(named(files, "dzfp_1.txt").target_folder, "发票/未知") << "taken by its name";
    EXPECT_EQ(named(files, "note.txt").target_folder, "文档");
    const SortResult result = engine.run(files, SortTarget{path("w")});
    EXPECT_EQ(result.fail_count, 0);
    EXPECT_TRUE(exists("w/发票/上海某某_有限公司/24312000000112345678_a.docx"));
    EXPECT_TRUE(exists("w/发票/未知/未知_dzfp_1.txt"));

    // A part naming no group of the rule's pattern is refused.
    ConditionRule typo;
    typo.name = "x";
    typo.content_matches = "(?<卖方>\\S+)";
    typo.folder = "x/{内容:买方}";
    EXPECT_EQ(check_condition_rule(typo).error(),
              QStringLiteral("文件夹模板无效：「{内容:买方}」不是「内容匹配」中的命名分组"));
}

}  // namespace

// A second scan of the same files under the same questions reads no text again; a file
// rewritten since, even to the same size and modification time, and a new question, are read.
TEST_F(ContentRulesTest, ASecondScanReadsOnlyTheTextsItWasNotToldOf) {
    write_file("user_rules.json", RULES);
    const QString receipt = write_file("w/a.txt", QStringLiteral("增值税专用票").toUtf8());
    write_file("w/b.docx", docx_file({QStringLiteral("甲方：某某公司")}));
    // A whole second, which the rewrite below can put back exactly.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1700000000);
    const auto set_modified = [&] {
        QFile file(receipt);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    set_modified();
    TestEngine engine;
    const auto scan = [&] { return engine.session.scan(path("w"), {}, {}).files; };
    const QList<FileItem> first = scan();
    ASSERT_EQ(named(first, "a.txt").target_folder, "发票");
    const QList<FileItem> again = scan();
    for (const QString name : {"a.txt", "b.docx"}) {
        ASSERT_NE(named(first, name).content(), nullptr) << name.toStdString();
        EXPECT_EQ(named(again, name).content(), named(first, name).content())
            << name.toStdString() << " read again";
    }

    write_file("w/a.txt", QStringLiteral("普通收据一张").toUtf8());  // as many bytes
    set_modified();
    ASSERT_EQ(QFileInfo(receipt).lastModified(), modified);
    const QList<FileItem> rewritten = scan();
    EXPECT_EQ(named(rewritten, "a.txt").target_folder, "文档");
    EXPECT_EQ(named(rewritten, "b.docx").content(), named(first, "b.docx").content());

    write_file("user_rules.json",
               R"({"condition_rules": [{"name": "甲方", "content_contains": ["某某公司"],
                  "folder": "甲方"}]})");
    TestEngine other_rules;
    const QList<FileItem> asked_anew = other_rules.session.scan(path("w"), {}, {}).files;
    EXPECT_EQ(named(asked_anew, "b.docx").target_folder, "甲方");
}
