#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/file_classifier.h"
#include "core/platform/native_path.h"
#include "core/rules/builtin_rules.h"
#include "core/rules/condition_rules.h"
#include "core/rules/rules_file.h"
#include "core/scan/file_type.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

using DestinationTest = TempDirTest;

// The size limits meet without overlapping: 1000 bytes is the least for 大文件 and 999 the most for
// 视频剪辑. In the templates {年} and {月} become the file's date, {扩展名} its extension without the dot,
// and {分类} its category, so a small video goes to 视频/剪辑.
const char* const RULES = R"({
  "custom_rules": {},
  "user_modified_rules": {},
  "deleted_categories": [],
  "condition_rules": [
    {"name": "发票", "name_contains": ["发票", "invoice"], "folder": "发票/{年}"},
    {"name": "截图", "name_matches": ["Screenshot*", "*截图*"], "folder": "截图/{年}-{月}"},
    {"name": "旧安装包", "extensions": [".exe", ".msi"], "older_than_days": 365, "folder": "旧安装包"},
    {"name": "大文件", "min_size": 1000, "folder": "大文件/{扩展名}"},
    {"name": "视频剪辑", "kind": "video", "max_size": 999, "folder": "{分类}/剪辑"}
  ],
  "date_folders": {"图片": "year_month", "视频": "year"}
})";

// ReadWrite opens the file without emptying it, and setFileTime needs an open file. A failed
// ASSERT leaves this helper alone, not the test that called it.
void set_mtime(const QString& file, const QDateTime& when) {
    QFile handle(file);
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    ASSERT_TRUE(handle.setFileTime(when, QFileDevice::FileModificationTime));
}

// Local time, with twelve hours to midnight on either side, so the date that ends up in a folder
// name doesn't hang on a small shift.
QDateTime noon(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

// Where each file of the scanned folder is going: its name to its target folder.
QHash<QString, QString> destinations(const QList<FileItem>& files) {
    // Keyed by name without the folder: of two files with the same name the later replaces the
    // earlier, so the trees compared this way use distinct names.
    QHash<QString, QString> where;
    for (const FileItem& item : files) {
        where.insert(item.name, item.target_folder);
    }
    return where;
}

class RulesBeyondExtension : public DestinationTest {
  protected:
    void SetUp() override {
        write_file("user_rules.json", RULES);
        set_mtime(write_file("w/2023发票.pdf"), noon(2023, 5, 1));
        // Full-width capitals against the rule's plain "invoice": the expected 发票/2022 comes out
        // only if matching folds both width and case.
        set_mtime(write_file("w/ＩＮＶＯＩＣＥ-7.pdf"), noon(2022, 1, 9));
        set_mtime(write_file("w/Screenshot 1.png"), noon(2024, 3, 8));
        // Counted back from now because the rule measures age: 400 days is past its 365.
        // new_setup.exe keeps the time of its writing, misses the rule and falls back to its
        // category's folder.
        set_mtime(write_file("w/setup.exe"), QDateTime::currentDateTime().addDays(-400));
        write_file("w/new_setup.exe");
        // Exactly the rule's min_size, which shows that the lower limit is inclusive.
        write_file("w/disk.iso", QByteArray(1000, 'i'));
        // The date inside the photo and the modification time differ on purpose: 图片/2019/07 can
        // come only from the content, while 2024/01 would mean the photo's own date was passed
        // over.
        set_mtime(write_file("w/IMG_1.JPG", jpeg_with_date("2019:07:14 10:20:30")),
                  noon(2024, 1, 1));
        set_mtime(write_file("w/photo_5", jpeg_with_date("2018:02:03 10:20:30")), noon(2024, 1, 1));
        set_mtime(write_file("w/RAW_1.CR2", tiff_with_date("2017:12:31 23:00:00")),
                  noon(2024, 1, 1));
        // Holds a date of 2016 and a modification time of 2024, and neither may show in the
        // result, since the template of the video rule has no date part.
        set_mtime(write_file("w/clip.mov", mp4_made_at(noon(2016, 6, 1).toSecsSinceEpoch())),
                  noon(2024, 1, 1));
        // Lies two folders down, so it shows the order of the parts: category, year and month from
        // the modification time, then the kept path trip/day1.
        set_mtime(write_file("w/trip/day1/beach.png"), noon(2015, 8, 20));
        write_file("w/notes");
    }
};

TEST_F(RulesBeyondExtension, EachFileFindsItsDestination) {
    TestEngine classifier;
    int told = -1;
    const QList<FileItem> files =
        classifier.scan(path("w"), ScanOptions{true, true, {}, AlbumStyle::date_first}, {},
                        [&](int n) { told = n; });
    EXPECT_EQ(told, 4)
        << "photo_5, RAW_1.CR2, disk.iso and notes: no category lists their extension";
    const QHash<QString, QString> expected = {
        {"2023发票.pdf", "发票/2023"},
        {"ＩＮＶＯＩＣＥ-7.pdf", "发票/2022"},
        {"Screenshot 1.png", "截图/2024-03"},
        {"setup.exe", "旧安装包"},
        {"new_setup.exe", "安装包"},
        {"disk.iso", "大文件/iso"},
        {"IMG_1.JPG", "图片/2019/07"},
        {"photo_5", "图片/2018/02"},
        {"RAW_1.CR2", "图片/2017/12"},
        {"clip.mov", "视频/剪辑"},
        {"beach.png", "图片/2015/08/trip/day1"},
        {"notes", "文档"},
    };
    EXPECT_EQ(destinations(files), expected);
    const auto category = [&](const QString& name) {
        return std::find_if(files.begin(), files.end(),
                            [&](const FileItem& item) { return item.name == name; })
            ->category;
    };
    EXPECT_EQ(category("2023发票.pdf"), "发票");
    EXPECT_EQ(category("photo_5"), "图片");
    EXPECT_EQ(category("notes"), "文档");
    // The name lookup keeps its answers.
    EXPECT_EQ(classifier.rules.category_of("photo_5").first, "其他");

    // A kept subfolder (an album) and the date folders, as the user combines them; a loose file
    // gets its date folders whatever the choice.
    for (const auto& [style, folder] : {std::pair{AlbumStyle::whole, "图片/trip/day1"},
                                        {AlbumStyle::album_first, "图片/trip/day1/2015/08"},
                                        {AlbumStyle::date_first, "图片/2015/08/trip/day1"}}) {
        const QHash<QString, QString> placed =
            destinations(classifier.scan(path("w"), ScanOptions{true, true, {}, style}));
        EXPECT_EQ(placed.value("beach.png"), folder) << key_of(ALBUM_STYLES, style).toStdString();
        EXPECT_EQ(placed.value("IMG_1.JPG"), "图片/2019/07");
    }
}

TEST_F(RulesBeyondExtension, RunGoesWhereThePlanSaysAndUndoRestoresTheTree) {
    const QHash<QString, QByteArray> before = snapshot("w");
    TestEngine classifier;
    const QList<FileItem> files =
        classifier.scan(path("w"), ScanOptions{true, true, {}, AlbumStyle::date_first}, {});
    const ClassificationResult plan = classifier.plan(files, {path("w")});
    const ClassificationResult run = classifier.run(files, {path("w")});
    ASSERT_EQ(run.success_count, files.size());
    ASSERT_EQ(run.details.size(), plan.details.size());
    for (qsizetype i = 0; i < run.details.size(); ++i) {
        EXPECT_EQ(run.details[i].message, plan.details[i].message);
    }
    EXPECT_TRUE(exists("w/图片/2019/07/IMG_1.JPG"));
    EXPECT_TRUE(exists("w/图片/2015/08/trip/day1/beach.png"));
    EXPECT_TRUE(exists("w/发票/2023/2023发票.pdf"));
    EXPECT_TRUE(exists("w/大文件/iso/disk.iso"));
    // A deep scan now passes over the folders the rules fill, condition rules' too.
    EXPECT_TRUE(TestEngine().scan(path("w"), ScanOptions{true, true}, {}).isEmpty());

    const ClassificationResult undone =
        TestEngine().history.undo_latest({}, TestEngine().should_stop());
    EXPECT_EQ(undone.success_count, files.size());
    EXPECT_EQ(snapshot("w"), before);
    EXPECT_EQ(QDir(path("w")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"trip"})
        << "every folder the run made is gone again";
}

// With kept folders and albums kept whole, the folders cameras and apps fill are folders of loose
// photos, dated as loose files are and their names not kept, while a user's own folders stay
// albums: both in one run. The rules file names one more such folder.
TEST_F(DestinationTest, CameraFoldersAreDatedAndAlbumsKeptInOneRun) {
    write_file("user_rules.json", R"({"date_folders": {"图片": "year_month"},
                                      "camera_folders": ["手机备份"]})");
    const QDateTime copied = noon(2024, 12, 20);
    const auto photo = [&](const char* file, const char* taken) {
        set_mtime(write_file(QString::fromUtf8(file), jpeg_with_date(taken)), copied);
    };
    photo("w/DCIM/100CANON/IMG_0568.JPG", "2019:07:14 10:20:30");
    photo("w/照片/101ND750/DSC_0001.JPG", "2018:03:04 10:20:30");
    photo("w/手机/Camera/IMG_20200102_101010.jpg", "2020:01:02 10:10:10");
    photo("w/备份/微信/wx_1.jpg", "2021:02:03 10:20:30");
    photo("w/pictures/lower.jpg", "2017:05:06 10:20:30");
    photo("w/手机备份/IMG_9.jpg", "2016:04:05 10:20:30");
    photo("w/DCIM/Camera/旅行/海.jpg", "2015:08:20 10:20:30");
    photo("w/旅行/夏天/海边.jpg", "2014:07:01 10:20:30");
    photo("w/20230807/会议.jpg", "2013:08:07 10:20:30");
    set_mtime(write_file("w/WeiXin/mmexport1577836800000.jpg"), copied);
    set_mtime(write_file("w/Screenshots/Screenshot_2023-05-08-10-15-30.png"), copied);
    set_mtime(write_file("w/截图/截图1.png"), noon(2022, 6, 1));
    write_file("w/Download/报告.pdf", "%PDF-1.7\n");
    const QString january = QDateTime::fromMSecsSinceEpoch(1577836800000).toString("图片/yyyy/MM");
    const QHash<QString, QString> expected = {
        {"IMG_0568.JPG", "图片/2019/07"},
        {"DSC_0001.JPG", "图片/2018/03"},
        {"IMG_20200102_101010.jpg", "图片/2020/01"},
        {"wx_1.jpg", "图片/2021/02"},
        {"lower.jpg", "图片/2017/05"},
        {"IMG_9.jpg", "图片/2016/04"},
        {"海.jpg", "图片/旅行"},
        {"海边.jpg", "图片/旅行/夏天"},
        {"会议.jpg", "图片/20230807"},
        {"mmexport1577836800000.jpg", january},
        {"Screenshot_2023-05-08-10-15-30.png", "图片/2023/05"},
        {"截图1.png", "图片/2022/06"},
        {"报告.pdf", "文档"},
    };
    TestEngine classifier;
    const ScanOptions kept{true, true, {}, AlbumStyle::whole};
    const QList<FileItem> files = classifier.scan(path("w"), kept, {});
    EXPECT_EQ(destinations(files), expected);

    const qint64 now_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
    const std::vector<Decided> decided = classifier.session.decisions(files, now_ns);
    ASSERT_EQ(decided.size(), static_cast<size_t>(files.size()));
    for (qsizetype at = 0; at < files.size(); ++at) {
        const QString& name = files[at].name;
        const bool album = name == "海.jpg" || name == "海边.jpg" || name == "会议.jpg";
        const QString why = name == "报告.pdf" ? "文档" : album ? "图片" : "相机文件夹，按日期";
        EXPECT_EQ(decided[static_cast<size_t>(at)].rule, why) << name.toStdString();
    }

    const SortResult run = classifier.run(files, {path("w")});
    EXPECT_EQ(run.success_count, files.size());
    for (const char* placed :
         {"w/图片/2019/07/IMG_0568.JPG", "w/图片/2020/01/IMG_20200102_101010.jpg",
          "w/图片/2016/04/IMG_9.jpg", "w/图片/旅行/海.jpg", "w/图片/旅行/夏天/海边.jpg",
          "w/文档/报告.pdf"}) {
        EXPECT_TRUE(exists(QString::fromUtf8(placed))) << placed;
    }
    // An edit of the rules from the window keeps the names the file added.
    EXPECT_TRUE(classifier.rules.edit_rule("文档", {".pdf", ".txt"}, "文档"));
    EXPECT_EQ(read_rules_file(path("user_rules.json")).camera_folders, QStringList{"手机备份"});
}

// The other ways of combining albums and date folders: a camera's folder is left out of both.
TEST_F(DestinationTest, CameraFoldersAreLeftOutOfEveryAlbumStyle) {
    write_file("user_rules.json", R"({"date_folders": {"图片": "year_month"}})");
    set_mtime(write_file("w/DCIM/100APPLE/IMG_1.HEIC", heic_with_date("2019:07:14 10:20:30")),
              noon(2024, 1, 1));
    set_mtime(write_file("w/旅行/Camera/夏天/海边.jpg", jpeg_with_date("2014:07:01 10:20:30")),
              noon(2024, 1, 1));
    set_mtime(write_file("w/手机备份/IMG_9.jpg", jpeg_with_date("2016:04:05 10:20:30")),
              noon(2024, 1, 1));
    const struct {
        AlbumStyle style;
        QHash<QString, QString> placed;
    } cases[] = {
        {AlbumStyle::whole,
         {{"IMG_1.HEIC", "图片/2019/07"},
          {"海边.jpg", "图片/夏天"},
          {"IMG_9.jpg", "图片/手机备份"}}},
        {AlbumStyle::album_first,
         {{"IMG_1.HEIC", "图片/2019/07"},
          {"海边.jpg", "图片/夏天/2014/07"},
          {"IMG_9.jpg", "图片/手机备份/2016/04"}}},
        {AlbumStyle::date_first,
         {{"IMG_1.HEIC", "图片/2019/07"},
          {"海边.jpg", "图片/2014/07/夏天"},
          {"IMG_9.jpg", "图片/2016/04/手机备份"}}},
    };
    TestEngine classifier;
    for (const auto& c : cases) {
        EXPECT_EQ(
            destinations(classifier.scan(path("w"), ScanOptions{true, true, {}, c.style}, {})),
            c.placed)
            << key_of(ALBUM_STYLES, c.style).toStdString();
    }
    // Without kept folders every file is loose already.
    EXPECT_EQ(
        destinations(classifier.scan(path("w"), ScanOptions{true, false}, {})).value("海边.jpg"),
        "图片/2014/07");
}

// A photo whose Exif item names the same 600 KB 65,535 times, a raw file whose directory claims
// 65,535 entries, a PNG of 100,000 chunks before its Exif: each is read within its budget and
// filed by its modification time; the photos after them keep their dates and the run goes on.
TEST_F(DestinationTest, CraftedPhotoIsFiledByItsModificationTime) {
    set_mtime(write_file("w/crafted.heic", heic_with_many_extents(1, 65535, 600 * 1024, false)),
              noon(2021, 4, 2));
    set_mtime(write_file("w/crafted_raw.arw", tiff_with_entries(65535, 0x8769, 4, 1, 8)),
              noon(2021, 5, 2));
    QByteArray png = png_with_date("2019:07:14 10:20:30");
    png.insert(8 + 25, QByteArray("\0\0\0\0tEXt\0\0\0\0", 12).repeated(100000));
    set_mtime(write_file("w/crafted_screen.png", png), noon(2021, 6, 2));
    set_mtime(write_file("w/next.heic", heic_with_date("2019:07:14 10:20:30")), noon(2024, 1, 1));
    set_mtime(write_file("w/P100.rw2", tiff_file("2018:03:04 10:20:30", {QByteArray("IIU\0", 4)})),
              noon(2024, 1, 1));
    set_mtime(write_file("w/phone.webp", webp_with_date("2017:05:06 10:20:30")), noon(2024, 1, 1));
    TestEngine classifier;
    EXPECT_TRUE(classifier.rules.set_date_folders("图片", DateFolders::year_month));
    const QList<FileItem> files = classifier.scan(path("w"), ScanOptions{}, {});
    EXPECT_EQ(destinations(files), (QHash<QString, QString>{{"crafted.heic", "图片/2021/04"},
                                                            {"crafted_raw.arw", "图片/2021/05"},
                                                            {"crafted_screen.png", "图片/2021/06"},
                                                            {"next.heic", "图片/2019/07"},
                                                            {"P100.rw2", "图片/2018/03"},
                                                            {"phone.webp", "图片/2017/05"}}));
    EXPECT_EQ(classifier.run(files, {path("w")}).success_count, 6);
}

// The bytes of a string literal, NUL bytes inside it included.
template <size_t N>
QByteArray literal(const char (&text)[N]) {
    // N counts the terminating NUL, which is dropped. Building from the pointer alone would stop
    // at the first NUL: "PK\x03\x04\x14\0..." would shrink to five bytes.
    return QByteArray(text, N - 1);
}

// What the first bytes say, for files whose name says nothing.
TEST_F(DestinationTest, TypesByContent) {
    const struct {
        QByteArray head;
        FileKind kind;
        const char* suffix;
    } cases[] = {
        {jpeg_with_date("2019:07:14 10:20:30"), FileKind::image, ".jpg"},
        {tiff_with_date("2019:07:14 10:20:30"), FileKind::image, ".tif"},
        {heic_with_date("2019:07:14 10:20:30"), FileKind::image, ".heic"},
        {tiff_file("2019:07:14 10:20:30", {QByteArray("IIU\0", 4)}), FileKind::image, ".rw2"},
        {tiff_file("2019:07:14 10:20:30", {QByteArray("IIRS", 4)}), FileKind::image, ".orf"},
        {tiff_file("2019:07:14 10:20:30", {QByteArray("MMOR", 4)}), FileKind::image, ".orf"},
        {png_with_date("2019:07:14 10:20:30"), FileKind::image, ".png"},
        {webp_with_date("2019:07:14 10:20:30"), FileKind::image, ".webp"},
        {mp4_made_at(0), FileKind::video, ".mp4"},
        {QByteArray("%PDF-1.7\n"), FileKind::document, ".pdf"},
        {literal("PK\x03\x04\x14\0\0\0[Content_Types].xml word/document.xml"), FileKind::document,
         ".docx"},
        {literal("PK\x03\x04\x14\0\0\0photos/1.jpg"), FileKind::archive, ".zip"},
        {QByteArray("MM notes, not a TIFF\n"), FileKind::document, ".txt"},
        {QByteArray("购物清单：牛奶、面包\n"), FileKind::document, ".txt"},
        {literal("\0\1\2\3"), FileKind::unknown, ""},
        {QByteArray("#!/bin/sh\necho hi\n"), FileKind::unknown, ".sh"},
        {QByteArray("#!/usr/bin/env python3\nprint(1)\n"), FileKind::unknown, ".py"},
    };
    for (const auto& c : cases) {
        const QString file = write_file("t/unnamed", c.head);
        const ContentType type = type_by_content(to_native(file), "unnamed");
        EXPECT_EQ(type.kind, c.kind) << c.head.left(12).toHex().data();
        EXPECT_EQ(type.suffix, QString::fromLatin1(c.suffix)) << c.head.left(12).toHex().data();
    }
    EXPECT_EQ(kind_by_name("clip.MOV"), FileKind::video);
    EXPECT_EQ(kind_by_name("raw.cr2"), FileKind::image);
    EXPECT_EQ(kind_by_name("notes"), FileKind::unknown);
    // A script without an extension goes where scripts go.
    write_file("s/build", "#!/bin/sh\nmake\n");
    const QList<FileItem> scripts = TestEngine().scan(path("s"), ScanOptions{}, {}, [](int) {});
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].target_folder, "代码文件");
}

// A condition's kind holds for every extension the built-in category of that kind lists (a
// document condition once missed .md, .csv, .wps and .txt): the cases come from the built-in
// lists themselves, so an extension added to them later is covered.
TEST(FileKindTest, EveryExtensionOfABuiltInCategoryIsOfItsKind) {
    const std::pair<const char*, FileKind> categories[] = {{"图片", FileKind::image},
                                                           {"视频", FileKind::video},
                                                           {"音乐", FileKind::audio},
                                                           {"文档", FileKind::document},
                                                           {"压缩包", FileKind::archive}};
    for (const auto& [category, kind] : categories) {
        for (const QString& ext : DEFAULT_RULES.at(QString::fromUtf8(category)).extensions) {
            EXPECT_EQ(kind_by_name(QStringLiteral("a") + ext.toUpper()), kind)
                << category << " " << ext.toStdString();
            // Name and folder are fillers and the kind is the sole condition set, so holds can
            // fail on nothing else.
            ConditionRule rule{"r", "r"};
            rule.kind = kind;
            // The kind is handed over as a function and worked out when called. Here it goes by
            // the name, as there is no file on disk to open.
            const FileFacts facts{QStringLiteral("a") + ext, ext, 1, 0,
                                  [&] { return kind_by_name(QStringLiteral("a") + ext); }};
            EXPECT_TRUE(CompiledConditionRule::compile(rule).holds(facts, 1)) << ext.toStdString();
        }
    }
}

TEST_F(DestinationTest, InvalidTemplateIsIgnoredAndSaid) {
    write_file("user_rules.json", R"({"condition_rules": [
        {"name": "坏", "name_contains": ["a"], "folder": "../外面"},
        {"name": "好", "name_contains": ["a"], "folder": "好/{扩展名}"}]})");
    const Result<void> checked = check_rules_file(path("user_rules.json"));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "规则文件无效：condition_rules[0] 中文件夹模板无效：不能含有「..」");
    write_file("w/a.txt");
    TestEngine classifier;
    ASSERT_EQ(classifier.rules.condition_rules().size(), 2);
    EXPECT_FALSE(check_condition_rule(classifier.rules.condition_rules()[0]).has_value());
    const QList<FileItem> files = classifier.scan(path("w"), ScanOptions{}, {});
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].target_folder, "好/txt");
}

TEST_F(DestinationTest, RulesFileKeepsNewMembersOnlyWhenUsed) {
    TestEngine classifier;
    EXPECT_TRUE(classifier.rules.edit_rule("图片", {".jpg"}, "图片"));
    EXPECT_FALSE(read_file("user_rules.json").contains("condition_rules"));
    EXPECT_FALSE(read_file("user_rules.json").contains("date_folders"));
    EXPECT_FALSE(read_file("user_rules.json").contains("camera_folders"));

    ConditionRule rule{"大文件", "大文件"};
    rule.min_size = 5;
    rule.kind = FileKind::archive;
    rule.name_matches = {"*.part?"};
    EXPECT_TRUE(classifier.rules.set_condition_rules({rule}));
    EXPECT_TRUE(classifier.rules.set_date_folders("视频", DateFolders::year_month_day));
    EXPECT_TRUE(classifier.rules.edit_rule("文档", {".txt"}, "文档"));  // another edit keeps them

    TestEngine again;
    ASSERT_EQ(again.rules.condition_rules().size(), 1);
    EXPECT_EQ(again.rules.condition_rules()[0], rule);
    EXPECT_EQ(again.rules.date_folders("视频"), DateFolders::year_month_day);
    EXPECT_EQ(again.rules.date_folders("图片"), DateFolders::none);
    EXPECT_TRUE(again.rules.set_condition_rules({}));
    EXPECT_TRUE(again.rules.set_date_folders("视频", DateFolders::none));
    EXPECT_FALSE(read_file("user_rules.json").contains("condition_rules"));
    EXPECT_FALSE(read_file("user_rules.json").contains("date_folders"));
}

// A malformed member is refused naming it; one malformed condition rule is read as an invalid
// rule (shown, never asked), a malformed list or date folders as a malformed file.
TEST_F(DestinationTest, MalformedNewMembersAreNamedAndNeverUsed) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {R"({"condition_rules": {}})", "condition_rules 应为列表"},
        {R"({"condition_rules": [{"name": "x"}]})", "condition_rules[0] 中缺少「folder」"},
        {R"({"condition_rules": [{"name": "x", "folder": "x", "min_size": -1}]})",
         "condition_rules[0] 中「min_size」应为不小于 0 的整数"},
        {R"({"condition_rules": [{"name": "x", "folder": "x", "min_size": "1"}]})",
         "condition_rules[0] 中「min_size」应为不小于 0 的整数"},
        {R"({"condition_rules": [{"name": "x", "folder": "x", "kind": "photo"}]})",
         "condition_rules[0] 中「kind」应为 image、video、audio、document 或 archive"},
        {R"({"condition_rules": [{"name": "x", "folder": "x", "name_contains": "a"}]})",
         "condition_rules[0] 中「name_contains」应为文本的列表"},
        {R"({"date_folders": {"图片": "month"}})",
         "date_folders「图片」应为 none、year、year_month 或 year_month_day"},
        {R"({"date_folders": []})", "date_folders 应为对象"},
        {R"({"camera_folders": "手机备份"})", "camera_folders 应为文本的列表"},
        {R"({"camera_folders": ["手机备份", 1]})", "camera_folders 应为文本的列表"},
    };
    write_file("w/x.txt");
    for (const auto& [text, problem] : cases) {
        write_file("user_rules.json", text);
        const Result<void> checked = check_rules_file(path("user_rules.json"));
        ASSERT_FALSE(checked) << text;
        EXPECT_EQ(checked.error(), QStringLiteral("规则文件无效：") + QString::fromUtf8(problem));
        TestEngine engine;
        for (const ConditionRule& rule : engine.rules.condition_rules()) {
            EXPECT_FALSE(check_condition_rule(rule)) << text;
        }
        const QList<FileItem> files = engine.scan(path("w"));
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].target_folder, "文档") << text;
    }
}

}  // namespace

namespace {

// An e-document (.ofd, a zip inside) is a document by its listed extension; its content does not
// send it to 压缩包.
TEST_F(DestinationTest, AnOfdIsADocumentWhateverItsContent) {
    write_file("d/发票.ofd", QByteArray("PK\x03\x04", 4) + QByteArray(200, '\0'));
    const QList<FileItem> files = TestEngine().scan(path("d"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].category, "文档");
}

}  // namespace
