#include <QDateTime>

#include <gtest/gtest.h>

#include <climits>

#include "core/rules/condition_rules.h"
#include "core/rules/folder_template.h"
#include "core/rules/name_match.h"
#include "support/temp_dir.h"

namespace {

constexpr qint64 DAY_NS = 86400LL * 1000 * 1000 * 1000;
constexpr qint64 NOW_NS = 1'700'000'000LL * 1000 * 1000 * 1000;

struct ConditionCase {
    const char* what;
    ConditionRule rule;
    QString name;
    qint64 size;
    qint64 age_days;  // -1: modification time unknown
    FileKind kind;
    bool holds;
};

ConditionRule with(std::function<void(ConditionRule&)> set) {
    ConditionRule rule{"规则", "文件夹"};
    set(rule);
    return rule;
}

TEST(ConditionRuleTest, EveryConditionAloneAndTogether) {
    const auto contains = [](QStringList words) {
        return with([=](ConditionRule& r) { r.name_contains = words; });
    };
    const auto matches = [](QStringList patterns) {
        return with([=](ConditionRule& r) { r.name_matches = patterns; });
    };
    const ConditionCase cases[] = {
        {"no condition holds for any file", with([](ConditionRule&) {}), "a.txt", 1, 1,
         FileKind::document, true},
        {"a word of the name", contains({"发票", "invoice"}), "2023_Invoice_7.pdf", 1, 1,
         FileKind::document, true},
        {"full-width letters are the same word", contains({"invoice"}), "ＩＮＶＯＩＣＥ.pdf", 1, 1,
         FileKind::document, true},
        {"the word written full-width in the rule", contains({"ｉｎｖｏｉｃｅ"}), "invoice.pdf", 1,
         1, FileKind::document, true},
        {"no word of the list", contains({"发票", "invoice"}), "receipt.pdf", 1, 1,
         FileKind::document, false},
        {"a wildcard over the whole name", matches({"Screenshot*"}), "screenshot 2024.png", 1, 1,
         FileKind::image, true},
        {"a wildcard must cover the whole name", matches({"Screenshot"}), "Screenshot 1.png", 1, 1,
         FileKind::image, false},
        {"any pattern of the list", matches({"Screenshot*", "*截图*"}), "微信截图_1.png", 1, 1,
         FileKind::image, true},
        {"? takes one character, even a wide one", matches({"IMG_????.jpg"}), "IMG_𠀀123.jpg", 1, 1,
         FileKind::image, true},
        {"? takes exactly one", matches({"IMG_????.jpg"}), "IMG_12345.jpg", 1, 1, FileKind::image,
         false},
        {"an extension of the list", with([](ConditionRule& r) {
             r.extensions = {".exe", ".msi"};
         }),
         "setup.msi", 1, 1, FileKind::unknown, true},
        {"another extension", with([](ConditionRule& r) { r.extensions = {".exe"}; }), "setup.zip",
         1, 1, FileKind::archive, false},
        {"the smallest size is inclusive", with([](ConditionRule& r) { r.min_size = 100; }),
         "a.bin", 100, 1, FileKind::unknown, true},
        {"one byte below it", with([](ConditionRule& r) { r.min_size = 100; }), "a.bin", 99, 1,
         FileKind::unknown, false},
        {"the largest size is inclusive", with([](ConditionRule& r) { r.max_size = 100; }), "a.bin",
         100, 1, FileKind::unknown, true},
        {"one byte above it", with([](ConditionRule& r) { r.max_size = 100; }), "a.bin", 101, 1,
         FileKind::unknown, false},
        {"older than a year", with([](ConditionRule& r) { r.older_than_days = 365; }), "a.exe", 1,
         366, FileKind::unknown, true},
        {"exactly a year is not older", with([](ConditionRule& r) { r.older_than_days = 365; }),
         "a.exe", 1, 365, FileKind::unknown, false},
        {"newer than a week", with([](ConditionRule& r) { r.newer_than_days = 7; }), "a.exe", 1, 6,
         FileKind::unknown, true},
        {"an unknown time is of no age", with([](ConditionRule& r) { r.older_than_days = 1; }),
         "a.exe", 1, -1, FileKind::unknown, false},
        {"the kind", with([](ConditionRule& r) { r.kind = FileKind::video; }), "clip", 1, 1,
         FileKind::video, true},
        {"another kind", with([](ConditionRule& r) { r.kind = FileKind::video; }), "clip", 1, 1,
         FileKind::audio, false},
        {"all conditions hold", with([](ConditionRule& r) {
             r.extensions = {".exe", ".msi"};
             r.older_than_days = 365;
             r.min_size = 10;
         }),
         "old_setup.exe", 10, 400, FileKind::unknown, true},
        {"one of them does not", with([](ConditionRule& r) {
             r.extensions = {".exe", ".msi"};
             r.older_than_days = 365;
             r.min_size = 10;
         }),
         "new_setup.exe", 10, 30, FileKind::unknown, false},
    };
    for (const ConditionCase& c : cases) {
        const CompiledConditionRule rule = CompiledConditionRule::compile(c.rule);
        const QString ext = QStringLiteral(".") + c.name.section(QLatin1Char('.'), -1).toLower();
        const QString lower_ext = c.name.contains(QLatin1Char('.')) ? ext : QString();
        const qint64 mtime = c.age_days < 0 ? -1 : NOW_NS - c.age_days * DAY_NS;
        int asked = 0;
        const FileFacts facts{c.name, lower_ext, c.size, mtime, [&] {
                                  ++asked;
                                  return c.kind;
                              }};
        EXPECT_EQ(rule.holds(facts, NOW_NS), c.holds) << c.what;
        EXPECT_LE(asked, c.rule.kind ? 1 : 0) << c.what << ": the kind is asked only when needed";
    }
}

// Ages are 1 to 36,500 days: another count (200,000 days once held for a brand-new file, the
// days in nanoseconds past 64 bits) makes the rule invalid and never asked.
TEST(ConditionRuleTest, AgesOutsideTheirRangeMakeTheRuleInvalid) {
    const struct {
        std::optional<int> older;
        std::optional<int> newer;
        bool valid;
    } cases[] = {{1, {}, true},       {36500, {}, true},   {0, {}, false},      {36501, {}, false},
                 {200000, {}, false}, {{}, 200000, false}, {{}, INT_MAX, false}};
    for (const auto& c : cases) {
        ConditionRule rule{"旧", "旧"};
        rule.older_than_days = c.older;
        rule.newer_than_days = c.newer;
        const CompiledConditionRule compiled = CompiledConditionRule::compile(rule);
        EXPECT_EQ(check_condition_rule(rule).has_value(), c.valid) << c.older.value_or(-1);
        EXPECT_EQ(compiled.folder.has_value(), c.valid) << "an invalid rule is never asked";
        EXPECT_EQ(compiled.problem, c.valid ? QString() : "天数应在 1 到 36500 之间");
    }
    ConditionRule oldest{"旧", "旧"};
    oldest.older_than_days = 36500;
    const FileFacts brand_new{"a.txt", ".txt", 1, NOW_NS - 1, [] { return FileKind::unknown; }};
    EXPECT_FALSE(CompiledConditionRule::compile(oldest).holds(brand_new, NOW_NS));
}

TEST(FolderTemplateTest, PartsAreFilledIn) {
    const TemplateValues values{"图片", QDate(2019, 7, 4), ".JPG"};
    const std::pair<const char*, const char*> cases[] = {
        {"发票/{年}", "发票/2019"},
        {"截图/{年}-{月}", "截图/2019-07"},
        {"{分类}/{年}/{月}/{日}", "图片/2019/07/04"},
        {"大文件/{扩展名}", "大文件/jpg"},
        {"旧安装包", "旧安装包"},
    };
    for (const auto& [text, expected] : cases) {
        const Result<FolderTemplate> parsed = FolderTemplate::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->expand(values), QString::fromUtf8(expected)) << text;
    }
    const Result<FolderTemplate> by_ext = FolderTemplate::parse("大文件/{扩展名}");
    ASSERT_TRUE(by_ext);
    EXPECT_EQ(by_ext->expand({"其他文件", {}, ""}), "大文件/无扩展名");
    // "a. " ends in a dot and a space: no folder named " ".
    EXPECT_EQ(by_ext->expand({"其他文件", {}, ". "}), "大文件/无扩展名");
    EXPECT_EQ(by_ext->expand({"其他文件", {}, ". b "}), "大文件/b");
    EXPECT_EQ(by_ext->first_folder(), "大文件");
    EXPECT_FALSE(by_ext->needs_date());
    EXPECT_EQ(FolderTemplate::parse("{分类}/{年}")->first_folder(), "");
    EXPECT_TRUE(FolderTemplate::parse("{分类}/{年}")->needs_date());
}

TEST(FolderTemplateTest, RefusalsSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "模板为空"},
        {"   ", "模板为空"},
        {"/照片/{年}", "不能是绝对路径"},
        {"\\照片", "不能是绝对路径"},
        {"C:/照片", "不能是绝对路径"},
        {"照片/../../etc", "不能含有「..」"},
        {"照片/./x", "不能含有「.」"},
        {"照片//x", "含有空的文件夹名"},
        {"照片/", "含有空的文件夹名"},
        {"{年份}", "未知的部分「{年份}」"},
        {"{年", "「{」没有配对"},
        {"年}", "「}」没有配对"},
        {"照片:2019", "含有 Windows 不允许的字符「:」"},
        {"照片\\2019", "含有 Windows 不允许的字符「\\」"},
        {"what?", "含有 Windows 不允许的字符「?」"},
    };
    for (const auto& [text, reason] : cases) {
        const Result<FolderTemplate> parsed = FolderTemplate::parse(QString::fromUtf8(text));
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), QString::fromUtf8(reason)) << text;
    }
    ConditionRule rule{"坏", "{月份}"};
    ASSERT_FALSE(check_condition_rule(rule));
    EXPECT_EQ(check_condition_rule(rule).error(), "文件夹模板无效：未知的部分「{月份}」");
    EXPECT_FALSE(CompiledConditionRule::compile(rule).folder);
}

TEST(NameMatchTest, WildcardsBacktrack) {
    EXPECT_TRUE(wildcard_matches("*截图*", "微信截图20240101.png"));
    EXPECT_TRUE(wildcard_matches("a*b*c", "axxbyyc"));
    EXPECT_FALSE(wildcard_matches("a*b*c", "axxbyy"));
    EXPECT_TRUE(wildcard_matches("*", ""));
    EXPECT_FALSE(wildcard_matches("?", ""));
    EXPECT_EQ(comparable_name("Ｓｃｒｅｅｎｓｈｏｔ"), "screenshot");
}

}  // namespace
