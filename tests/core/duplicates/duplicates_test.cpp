// Duplicates: which files repeat another's bytes, and what a run does with them.
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/duplicates/duplicate_finder.h"
#include "core/file_classifier.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

class DuplicatesTest : public TempDirTest {
  protected:
    // Writes a file below "w" modified the given number of days before the test began (one
    // moment for all: files of one age have the very same time).
    void put(const QString& relative, const QByteArray& content, int days_old = 1) const {
        QFile file(write_file("w/" + relative, content));
        // ReadWrite keeps the bytes just written, whereas WriteOnly alone would truncate them. The
        // file has to be open for setFileTime to work. A failed ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(began.addDays(-days_old), QFileDevice::FileModificationTime));
    }

    // Taken once per test object. Were the time read in each put, two files of "one age" would
    // differ slightly, and the set that expects the shorter name to win would be decided by age
    // instead.
    const QDateTime began = QDateTime::currentDateTime();

    // The records of a deep scan of "w" with their duplicates marked: each duplicate's path below
    // "w" to the text its report gives for the file it repeats.
    QHash<QString, QString> duplicates_found(QList<FileItem>* scanned = nullptr,
                                             const KeepChoice& keep = {}) {
        TestEngine classifier;
        QList<FileItem> files = classifier.list(path("w"), true);
        EXPECT_TRUE(classifier.find_duplicates(files, path("w"), {}, keep));
        QHash<QString, QString> found;
        for (const FileItem& item : files) {
            if (!item.duplicate_of().isEmpty()) {
                found.insert(QDir(path("w")).relativeFilePath(item.path),
                             kept_file_text(item.path, item.duplicate_of()));
            }
        }
        if (scanned != nullptr) {
            *scanned = files;
        }
        return found;
    }
};

// Builds size bytes of fill with the final one replaced; size must be at least 1. bytes('d', 9000,
// '1') is 8999 times 'd' and then '1', so a second call with '2' differs in the last byte alone.
QByteArray bytes(char fill, int size, char last) {
    QByteArray data(size, fill);
    data[size - 1] = last;
    return data;
}

struct DuplicateSet {
    const char* name;
    std::vector<std::tuple<QString, QByteArray, int>> files;  // below "w": content, days old
    // Compared as a whole, so a file marked without being listed here fails the test just as a
    // missing one does.
    QHash<QString, QString> expected;  // duplicate to the file it repeats, as reported
};

TEST_F(DuplicatesTest, EachSetKeepsOneFile) {
    const QByteArray pdf = bytes('p', 9000, '!');
    const QByteArray large = bytes('L', 700 * 1024, 'z');  // hashed and compared over blocks
    // The last set shows that place outranks age: 文档/old.pdf is one day old and new.pdf thirty,
    // yet the one in the category folder is kept. In the first set only age counts, so 9 days wins
    // over 5 and 3.
    const std::vector<DuplicateSet> sets = {
        {"three downloads of different ages: the oldest is kept",
         {{"报告.pdf", pdf, 3}, {"报告 (1).pdf", pdf, 9}, {"报告 (2).pdf", pdf, 5}},
         {{"报告.pdf", "报告 (1).pdf"}, {"报告 (2).pdf", "报告 (1).pdf"}}},
        {"one age: the shorter name is kept",
         {{"a copy.txt", "same", 2}, {"a.txt", "same", 2}},
         {{"a copy.txt", "a.txt"}}},
        {"a copy in a subfolder",
         {{"相册1/海.jpg", large, 1}, {"相册2/海.jpg", large, 4}},
         {{"相册1/海.jpg", QDir::toNativeSeparators("相册2/海.jpg")}}},
        {"same size, one byte different (in the first bytes and after them)",
         {{"x.bin", bytes('d', 9000, '1'), 1},
          {"y.bin", bytes('d', 9000, '2'), 1},
          {"s1.txt", "hello", 1},
          {"s2.txt", "hellp", 1}},
         {}},
        {"empty files are never duplicates", {{"e1.txt", "", 1}, {"e2.txt", "", 2}}, {}},
        {"identical to a file already in the destination folder",
         {{"文档/old.pdf", pdf, 1}, {"new.pdf", pdf, 30}, {"newer.pdf", pdf, 2}},
         {{"new.pdf", QDir::toNativeSeparators("文档/old.pdf")},
          {"newer.pdf", QDir::toNativeSeparators("文档/old.pdf")}}},
    };
    for (const DuplicateSet& set : sets) {
        SCOPED_TRACE(set.name);
        // Every set starts from an empty folder; files left from the set before would join the
        // search and could become the kept file of a group.
        QDir(path("w")).removeRecursively();
        for (const auto& [name, content, days] : set.files) {
            put(name, content, days);
        }
        EXPECT_EQ(duplicates_found(), set.expected);
    }
}

// Which file of a set stays: the oldest, one already sorted anywhere in the category's folders,
// or the one in the first chosen folder that holds one (even beside a sorted twin).
TEST_F(DuplicatesTest, WhichOneStaysIsTheUsersChoice) {
    const QByteArray photo = bytes('p', 5000, '1');
    put("旧/a.jpg", photo, 10);
    put("新/a (1).jpg", photo, 1);
    put("原图/a2.jpg", photo, 5);
    put("图片/2019/07/a.jpg", photo, 30);  // sorted once, into date folders
    const QString sorted = QDir::toNativeSeparators("图片/2019/07/a.jpg");
    const QString in_old = QDir::toNativeSeparators("旧/a.jpg");
    const QString in_originals = QDir::toNativeSeparators("原图/a2.jpg");
    const struct {
        KeepChoice keep;
        QHash<QString, QString> expected;
    } cases[] = {
        {{KeepKind::oldest}, {{"新/a (1).jpg", in_old}, {"原图/a2.jpg", in_old}}},
        {{KeepKind::sorted},
         {{"旧/a.jpg", sorted}, {"新/a (1).jpg", sorted}, {"原图/a2.jpg", sorted}}},
        {{KeepKind::in_folders, {path("w/原图")}},
         {{"旧/a.jpg", in_originals}, {"新/a (1).jpg", in_originals}}},
        {{KeepKind::in_folders, {path("不存在"), path("w/新"), path("w/原图")}},
         {{"旧/a.jpg", QDir::toNativeSeparators("新/a (1).jpg")},
          {"原图/a2.jpg", QDir::toNativeSeparators("新/a (1).jpg")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(key_of(KEEP_KINDS, c.keep.kind).toStdString());
        EXPECT_EQ(duplicates_found(nullptr, c.keep), c.expected);
    }
}

TEST_F(DuplicatesTest, ManyFilesOfOneSizeWithoutDuplicatesAreNoDuplicates) {
    // Adding 1000 keeps the number at four digits, 1000 to 1299, so every file has 6000 + 4 = 6004
    // bytes. With plain i the lengths would fall into three sizes, and fewer files would compete
    // in each.
    for (int i = 0; i < 300; ++i) {
        // The same first bytes for all: only the whole content tells them apart.
        put(QStringLiteral("f%1.dat").arg(i),
            bytes('q', 6000, '\0') + QByteArray::number(i + 1000));
    }
    EXPECT_TRUE(duplicates_found().isEmpty());
}

// Both names lead to the same data on disk, so size and content agree although nothing is stored
// twice. Treating one name as a copy of the other would free no space.
TEST_F(DuplicatesTest, OneFileUnderTwoNamesIsNoDuplicate) {
    put("one.txt", "linked content");
    std::error_code error;
    std::filesystem::create_hard_link(std::filesystem::path(path("w/one.txt").toStdWString()),
                                      std::filesystem::path(path("w/two.txt").toStdWString()),
                                      error);
    // The overload with an error_code reports failure instead of throwing, so a file system
    // without hard links skips the test rather than failing it.
    if (error) {
        GTEST_SKIP() << "no hard links here: " << error.message();
    }
    EXPECT_TRUE(duplicates_found().isEmpty());
}

TEST_F(DuplicatesTest, DeepScanPassesOverTheDuplicatesFolder) {
    put("重复文件/old copy.txt", "dup");
    put("new.txt", "dup");
    TestEngine classifier;
    const QList<FileItem> files = classifier.list(path("w"), true);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].name, "new.txt");
}

// A download folder with three copies of a report and a picture already sorted once.
class DuplicateRun : public DuplicatesTest {
  protected:
    void SetUp() override {
        put("报告.pdf", report, 3);
        put("报告 (1).pdf", report, 9);
        put("报告 (2).pdf", report, 5);
        put("图片/海.jpg", "sea picture", 20);
        put("海 (1).jpg", "sea picture", 2);
        put("other.txt", "other", 2);
        // Taken after the last put, since each undo and the dry run are measured against this
        // state.
        before = snapshot();
    }

    ClassificationResult run(DuplicateChoice choice, bool change_one_first = false) {
        TestEngine classifier;
        QList<FileItem> files = classifier.list(path("w"), false);
        EXPECT_TRUE(classifier.find_duplicates(files, path("w")));
        if (change_one_first) {
            write_file("w/报告.pdf", bytes('p', report.size(), '?'));
        }
        return classifier.run(files, {path("w")}, RunOptions{SortMode::move, choice}, {}, {});
    }

    // What a plan says, each file's outcome; it touches nothing.
    QHash<QString, QString> planned(DuplicateChoice choice) {
        TestEngine classifier;
        QList<FileItem> files = classifier.list(path("w"), false);
        EXPECT_TRUE(classifier.find_duplicates(files, path("w")));
        return outcomes(classifier.plan(files, {path("w")}, RunOptions{SortMode::move, choice}));
    }

    // Joins status, message and placed folder with spaces, so one string comparison covers all
    // three. An empty placed folder leaves a trailing space, as in "success 已移动到 文档 ". The key is
    // the file name, so two files of one name in a run would overwrite each other.
    static QHash<QString, QString> outcomes(const ClassificationResult& result) {
        QHash<QString, QString> by_file;
        for (const DetailEntry& detail : result.details) {
            by_file.insert(detail.file,
                           detail.status + " " + detail.message + " " + detail.placed_folder);
        }
        return by_file;
    }

    // Initialised with the object and therefore ready when SetUp writes the three copies.
    const QByteArray report = bytes('r', 5000, '.');
    QHash<QString, QByteArray> before;
};

TEST_F(DuplicateRun, EachChoiceAndItsUndo) {
    struct Case {
        DuplicateChoice choice;
        QHash<QString, QString> outcomes;
        QStringList placed;  // files below "w" after the run
    };
    const QString moved = "success 已移动到 文档 ";
    const QString to_duplicates = "success 已移动到 重复文件 重复文件";
    const std::vector<Case> cases = {
        {DuplicateChoice::sort_as_usual,
         {{"报告.pdf", moved},
          {"报告 (1).pdf", moved},
          {"报告 (2).pdf", moved},
          {"海 (1).jpg", "success 已移动到 图片 "},
          {"other.txt", moved}},
         {"文档/报告.pdf", "文档/报告 (1).pdf", "文档/报告 (2).pdf", "图片/海 (1).jpg"}},
        {DuplicateChoice::skip,
         {{"报告.pdf", "skipped 与 报告 (1).pdf 内容相同 "},
          {"报告 (1).pdf", moved},
          {"报告 (2).pdf", "skipped 与 报告 (1).pdf 内容相同 "},
          {"海 (1).jpg", "skipped 与 " + QDir::toNativeSeparators("图片/海.jpg") + " 内容相同 "},
          {"other.txt", moved}},
         {"报告.pdf", "文档/报告 (1).pdf", "报告 (2).pdf", "海 (1).jpg"}},
        {DuplicateChoice::folder,
         {{"报告.pdf", to_duplicates},
          {"报告 (1).pdf", moved},
          {"报告 (2).pdf", to_duplicates},
          {"海 (1).jpg", to_duplicates},
          {"other.txt", moved}},
         {"重复文件/报告.pdf", "文档/报告 (1).pdf", "重复文件/报告 (2).pdf",
          "重复文件/海 (1).jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(duplicate_choice_key(c.choice).toStdString());
        const ClassificationResult result = run(c.choice);
        EXPECT_EQ(outcomes(result), c.outcomes);
        for (const QString& file : c.placed) {
            EXPECT_TRUE(exists("w/" + file)) << file.toStdString();
        }
        const ClassificationResult undone =
            TestEngine().history.undo_latest({}, TestEngine().should_stop());
        EXPECT_EQ(undone.fail_count, 0);
        EXPECT_EQ(snapshot(), before) << "the undo puts back the tree as it was";
        EXPECT_FALSE(exists("w/重复文件")) << "the folder the run made goes with the undo";
    }
}

// The run checks a marked file again before acting on it. The changed 报告.pdf is sorted like any
// other file, while 报告 (2).pdf still equals the untouched kept file and is skipped.
TEST_F(DuplicateRun, FileChangedAfterTheSearchIsNoLongerADuplicate) {
    const QHash<QString, QString> result = outcomes(run(DuplicateChoice::skip, true));
    EXPECT_EQ(result.value("报告.pdf"), "success 已移动到 文档 ");
    EXPECT_EQ(result.value("报告 (2).pdf"), "skipped 与 报告 (1).pdf 内容相同 ");
}

TEST_F(DuplicateRun, DryRunShowsWhereDuplicatesWouldGo) {
    EXPECT_EQ(planned(DuplicateChoice::folder).value("报告 (2).pdf"),
              "success 已移动到 重复文件 重复文件");
    EXPECT_EQ(snapshot(), before) << "a plan touches nothing";
}

TEST_F(DuplicateRun, StoppedSearchMarksNothing) {
    TestEngine classifier;
    QList<FileItem> files = classifier.list(path("w"), false);
    EXPECT_FALSE(classifier.find_duplicates(files, path("w"),
                                            [&](int, int) { classifier.stop.request_stop(); }));
    for (const FileItem& item : files) {
        EXPECT_TRUE(item.duplicate_of().isEmpty()) << item.name.toStdString();
    }
}

// Duplicates into the system's trash (a freedesktop trash in a home of the test's own), and back
// with the undo.
class TrashRun : public DuplicateRun {
  protected:
    void SetUp() override {
        put("海 (1).xmp", "its sidecar", 2);  // goes where its photo goes
        DuplicateRun::SetUp();
    }
    QStringList in_trash(const QString& part) const {
        return QDir(home.trash() + "/" + part).entryList(QDir::Files | QDir::Hidden);
    }

    TestHome home{path("家")};
};

TEST_F(TrashRun, DuplicatesGoIntoTheTrashAndTheUndoBringsThemBackWithoutTheirNotes) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    const QString trashed = "success 已从 " + QDir::toNativeSeparators(path("w")) + " 移到回收站 ";
    const ClassificationResult result = run(DuplicateChoice::trash);
    EXPECT_EQ(outcomes(result), (QHash<QString, QString>{{"报告.pdf", trashed},
                                                         {"报告 (1).pdf", "success 已移动到 文档 "},
                                                         {"报告 (2).pdf", trashed},
                                                         {"海 (1).jpg", trashed},
                                                         {"海 (1).xmp", trashed},
                                                         {"other.txt", "success 已移动到 文档 "}}));
    EXPECT_EQ(in_trash("files"),
              (QStringList{"报告 (2).pdf", "报告.pdf", "海 (1).jpg", "海 (1).xmp"}));
    EXPECT_EQ(in_trash("info").size(), 4);
    // The run's list of files names where each went: the trash's place for a duplicate.
    const Result<std::vector<RunFile>> files = TestEngine().history.run_files(result.journal);
    ASSERT_TRUE(files);
    QStringList targets;
    for (const RunFile& file : *files) {
        targets.append(QDir(home.trash()).relativeFilePath(file.target));
    }
    EXPECT_TRUE(targets.contains("files/报告 (2).pdf")) << targets.join(", ").toStdString();

    const ClassificationResult undone = TestEngine().history.undo_latest({}, {});
    EXPECT_EQ(undone.success_count, 6);
    EXPECT_EQ(undone.fail_count + undone.skipped_count, 0);
    EXPECT_EQ(snapshot(), before) << "every file is back as it was";
    EXPECT_TRUE(in_trash("files").isEmpty());
    EXPECT_TRUE(in_trash("info").isEmpty()) << "the trash keeps no note of what came back";
}

TEST_F(TrashRun, AFileEmptiedFromTheTrashIsSaidAndTheRestIsUndone) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    ASSERT_EQ(run(DuplicateChoice::trash).success_count, 6);
    QFile::remove(home.trash() + "/files/报告.pdf");
    QFile::remove(home.trash() + "/info/报告.pdf.trashinfo");

    const ClassificationResult undone = TestEngine().history.undo_latest({}, {});
    EXPECT_EQ(undone.success_count, 5);
    EXPECT_EQ(undone.fail_count, 0);
    ASSERT_EQ(undone.skipped_count, 1);
    for (const DetailEntry& detail : undone.details) {
        if (outcome_of(detail) == Outcome::skipped) {
            EXPECT_EQ(detail.file, "报告.pdf");
            EXPECT_EQ(detail.message, "已从回收站中清除，无法撤销");
        }
    }
    QHash<QString, QByteArray> expected = before;
    expected.remove("w/报告.pdf");
    EXPECT_EQ(snapshot(), expected);
}

TEST_F(TrashRun, APhotoWhoseSidecarWasEmptiedFromTheTrashStaysThereWithItsGroup) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    ASSERT_EQ(run(DuplicateChoice::trash).success_count, 6);
    QFile::remove(home.trash() + "/files/海 (1).xmp");

    const ClassificationResult undone = TestEngine().history.undo_latest({}, {});
    QHash<QString, QString> left;
    for (const DetailEntry& detail : undone.details) {
        if (outcome_of(detail) != Outcome::success) {
            left.insert(detail.file, detail.message);
        }
    }
    EXPECT_EQ(left,
              (QHash<QString, QString>{
                  {"海 (1).xmp", "已从回收站中清除，无法撤销"},
                  {"海 (1).jpg", "同组文件 海 (1).xmp 无法撤销：已从回收站中清除，无法撤销"}}));
    EXPECT_TRUE(QFile::exists(home.trash() + "/files/海 (1).jpg")) << "the group stays whole";
    EXPECT_FALSE(exists("w/海 (1).jpg"));
    EXPECT_TRUE(exists("w/报告 (2).pdf"));
}

TEST_F(TrashRun, APlanSaysWhatWillGoAndTouchesNothing) {
    const QHash<QString, QString> plan = planned(DuplicateChoice::trash);
    EXPECT_EQ(plan.value("报告 (2).pdf"), "success 将移到回收站 ");
    EXPECT_EQ(plan.value("海 (1).xmp"), "success 将移到回收站 ");
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(in_trash("files").isEmpty());
}

// Plain path arithmetic on files that need not exist. The text starts at the deepest folder common
// to both: for /d/x/a.jpg and /d/y/a.jpg that is /d, which gives y/a.jpg and not a path with "..".
TEST(KeptFileText, NamesTheKeptFileFromWhereBothLie) {
    const QString sep = QDir::separator();
    EXPECT_EQ(kept_file_text("/d/a (1).pdf", "/d/a.pdf"), "a.pdf");
    EXPECT_EQ(kept_file_text("/d/x/a.jpg", "/d/y/a.jpg"), "y" + sep + "a.jpg");
    EXPECT_EQ(kept_file_text("/d/new.pdf", "/d/文档/2019/old.pdf"),
              "文档" + sep + "2019" + sep + "old.pdf");
}

}  // namespace
