// A companion group (a photo, its raw file and its sidecar) goes back whole or not at all: on
// real files renamed by a template run.
#include <QDir>
#include <QFile>

#include <cerrno>

#ifndef _WIN32
#include "support/fs_hooks.h"
#endif

#include "core/history/history.h"
#include "support/child_process.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

const QStringList ORIGINALS = {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"};
const QStringList RENAMED = {"20210511_224813.JPG", "20210511_224813.CR2", "20210511_224813.xmp"};

class GroupUndoTest : public TempDirTest {
  protected:
    ~GroupUndoTest() override {
#ifndef _WIN32
        fs_hooks::reset();
#endif
    }

    // The group and a file of its own, the group renamed by the second its photo was taken.
    int sort_group() {
        write_photo_group(path("d"));
        write_file("d/a.txt", "a");
        TestEngine engine(history_folder());
        EXPECT_TRUE(engine.rules.set_rename_template("图片", "{年}{月}{日}_{时}{分}{秒}"));
        const SortResult run = engine.run(engine.scan(path("d")), {path("d")});
        EXPECT_EQ(run.success_count, 4);
        for (const QString& name : RENAMED) {
            EXPECT_TRUE(exists("d/图片/" + name)) << name.toStdString();
        }
        return engine.history.last_started_id();
    }

    Result<std::vector<UndoneRun>> undo(int id) {
        return TestEngine(history_folder()).history.undo_run(id, std::vector<int>{}, {}, {});
    }

    // Each file's line in an undo's result: name → reason.
    static QHash<QString, QString> reasons(const ClassificationResult& result) {
        QHash<QString, QString> found;
        for (const DetailEntry& detail : result.details) {
            found.insert(detail.file, detail.message);
        }
        return found;
    }

    void expect_group_at(const QString& folder, const QStringList& names) const {
        for (const QString& name : names) {
            EXPECT_TRUE(exists(folder + name)) << (folder + name).toStdString();
        }
    }
};

TEST_F(GroupUndoTest, AGroupRenamedByATemplateGoesBackWhole) {
    const int id = sort_group();
    const Result<UndoPlan> plan = TestEngine(history_folder()).history.plan_undo(id);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ready, 4);
    EXPECT_TRUE(plan->blocked.empty());
    const Result<std::vector<UndoneRun>> undone = undo(id);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->back().result.success_count, 4);
    expect_group_at("d/", ORIGINALS);
    EXPECT_EQ(read_file("d/IMG_1.xmp"), "<x/>");
    EXPECT_FALSE(exists("d/图片"));
}

// The sidecar edited after the run: no file of the group moves, the question counts all three
// as cannot, and each is listed with why; the file of its own goes back.
TEST_F(GroupUndoTest, AGroupWithAnEditedSidecarStaysWholeWithEachReason) {
    const int id = sort_group();
    write_file("d/图片/20210511_224813.xmp", "<x edited='yes'/>");
    const QString changed = QStringLiteral("文件在整理后已被修改，未撤销");
    const QString held = QStringLiteral("同组文件 IMG_1.xmp 无法撤销：") + changed;

    const Result<UndoPlan> plan = TestEngine(history_folder()).history.plan_undo(id);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ready, 1);
    ASSERT_EQ(plan->blocked.size(), 3u);
    QHash<QString, QString> planned;
    for (const RunFile& file : plan->blocked) {
        planned.insert(QFileInfo(file.source).fileName(), file.reason);
    }
    const QHash<QString, QString> expected = {
        {"IMG_1.xmp", changed}, {"IMG_1.JPG", held}, {"IMG_1.CR2", held}};
    EXPECT_EQ(planned, expected);

    const Result<std::vector<UndoneRun>> undone = undo(id);
    ASSERT_TRUE(undone);
    const ClassificationResult& result = undone->back().result;
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(result.skipped_count, 3);
    QHash<QString, QString> told = reasons(result);
    told.remove("a.txt");
    EXPECT_EQ(told, expected);
    expect_group_at("d/图片/", RENAMED);
    EXPECT_EQ(read_file("d/a.txt"), "a");

    // The run stays to undo, its files with their reasons; once the sidecar is as the run left
    // it, the group goes.
    TestEngine engine(history_folder());
    const std::optional<RunSummary> left = engine.history.run_by_id(id);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->file_count, 3);
    const Result<std::vector<RunFile>> files = engine.history.run_files(left->journal);
    ASSERT_TRUE(files);
    for (const RunFile& file : *files) {
        const QString name = QFileInfo(file.source).fileName();
        if (name != "a.txt") {
            EXPECT_EQ(file.reason, expected.value(name)) << name.toStdString();
        }
    }
}

#ifndef _WIN32
// A member whose move back fails midway (the system refuses it) has those moved back before it
// put where the run placed them again: the group stays whole where it was.
TEST_F(GroupUndoTest, AMoveBackFailingMidwayPutsTheGroupBackWhereItWas) {
    const int id = sort_group();
    int moves_back = 0;
    fs_hooks::on_place = [&](const std::string&, const std::string& to) {
        const bool back = QString::fromStdString(to).startsWith(path("d/IMG_1."));
        return back && ++moves_back == 2 ? EIO : 0;
    };
    const Result<std::vector<UndoneRun>> undone = undo(id);
    fs_hooks::reset();
    ASSERT_TRUE(undone);
    EXPECT_EQ(moves_back, 2) << "the third never tried";
    const ClassificationResult& result = undone->back().result;
    EXPECT_EQ(result.success_count, 1);  // a.txt
    EXPECT_EQ(result.fail_count, 1);
    EXPECT_EQ(result.skipped_count, 2);
    int held = 0;
    for (const DetailEntry& detail : result.details) {
        held += detail.message.startsWith(QStringLiteral("同组文件 ")) ? 1 : 0;
    }
    EXPECT_EQ(held, 2);
    expect_group_at("d/图片/", RENAMED);
    for (const QString& name : ORIGINALS) {
        EXPECT_FALSE(exists("d/" + name)) << name.toStdString();
    }
    // Tried again, it goes whole.
    const Result<std::vector<UndoneRun>> again = undo(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->back().result.success_count, 3);
    expect_group_at("d/", ORIGINALS);
}

// An undo killed between two files of the group leaves it split on disk; the next undo finds
// the one put back for its own and takes the rest: the group is whole again, at its origin.
TEST_F(GroupUndoTest, AnUndoKilledInsideAGroupLeavesItWholeAfterTheNext) {
    const int id = sort_group();
    const QString history = history_folder();
    const QString originals = path("d/IMG_1.");
    ASSERT_TRUE(killed_in_child([&] {
        int moves_back = 0;
        fs_hooks::on_place = [&](const std::string&, const std::string& to) {
            if (QString::fromStdString(to).startsWith(originals) && ++moves_back == 2) {
                fs_hooks::die();
            }
            return 0;
        };
        (void)TestEngine(history).history.undo_run(id, std::vector<int>{}, {}, {});
    }));
    int back = 0;
    for (const QString& name : ORIGINALS) {
        back += exists("d/" + name) ? 1 : 0;
    }
    EXPECT_EQ(back, 1) << "killed after the first of the group";
    const Result<std::vector<UndoneRun>> undone = undo(id);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->back().result.fail_count + undone->back().result.skipped_count, 0);
    expect_group_at("d/", ORIGINALS);
    EXPECT_EQ(read_file("d/IMG_1.CR2"), "raw");
    EXPECT_FALSE(exists("d/图片"));
    EXPECT_FALSE(TestEngine(history_folder()).history.run_by_id(id)->file_count > 0);
}
#endif

}  // namespace
