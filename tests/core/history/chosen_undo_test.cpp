// Chosen files of a run undone alone: their companion groups go with them, later runs that
// moved them on are undone first for those files only, and the run stays for the rest.
#include <QDir>
#include <QFileInfo>

#include "core/history/history.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

class ChosenUndoTest : public TempDirTest {
  protected:
    // #1 sorts d into itself (a photo with its raw file and sidecar, two documents); #2 moves
    // the documents on into e.
    void sort_twice() {
        write_photo_group(path("d"));
        write_file("d/a.txt", "a");
        write_file("d/b.txt", "b");
        TestEngine engine(history_folder());
        ASSERT_EQ(engine.run(engine.scan(path("d")), {path("d")}).success_count, 5);
        ASSERT_EQ(engine.run(engine.scan(path("d/文档")), {path("e")}).success_count, 2);
    }

    static int ready_of(const Result<UndoPlan>& plan) { return plan ? plan->ready : -1; }
};

TEST_F(ChosenUndoTest, ChosenFilesGoBackWithTheirGroupsAndLaterRunsFirst) {
    sort_twice();
    History history(history_folder());
    const QString photo = path("d/图片/IMG_1.JPG");

    // A folder stands for every file placed below it; a path of the run's target folder's.
    EXPECT_EQ(ready_of(history.plan_undo(1, {"图片"})), 3);
    const Result<UndoPlan> missing = history.plan_undo(1, {"图片/IMG_9.JPG"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.code(), FailureCode::invalid);
    EXPECT_EQ(missing.error(),
              QStringLiteral("#1 未放置 ") + QDir::toNativeSeparators("图片/IMG_9.JPG"));

    const QStringList chosen = {photo, "文档/a.txt"};
    const Result<UndoPlan> plan = history.plan_undo(1, chosen);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ready, 4) << "the photo's group and a.txt";
    EXPECT_TRUE(plan->blocked.empty());
    ASSERT_EQ(plan->later.size(), 1u);
    EXPECT_EQ(plan->later[0].id, 2);
    EXPECT_EQ(plan->later[0].files, 1) << "of the later run, a.txt alone";
    EXPECT_EQ(plan->later[0].ready, 1);

    const Result<std::vector<UndoneRun>> undone =
        history.undo_run(1, std::vector<int>{2}, {}, {}, chosen);
    ASSERT_TRUE(undone);
    ASSERT_EQ(undone->size(), 2u);
    EXPECT_EQ(undone->at(0).result.success_count, 1);
    EXPECT_EQ(undone->at(1).result.success_count, 4);
    for (const char* name : {"d/IMG_1.JPG", "d/IMG_1.CR2", "d/IMG_1.xmp", "d/a.txt"}) {
        EXPECT_TRUE(exists(name)) << name;
    }
    EXPECT_EQ(read_file("e/文档/b.txt"), "b") << "left where #2 put it";
    EXPECT_FALSE(exists("e/文档/a.txt"));

    // Both runs partly undone, the rest still to undo.
    for (const int id : {1, 2}) {
        const std::optional<RunSummary> run = history.run_by_id(id);
        ASSERT_TRUE(run) << id;
        EXPECT_EQ(run->state, RunState::partly_undone) << id;
        EXPECT_EQ(run->file_count, 1) << id;
        EXPECT_EQ(run_state_text(run->state), QStringLiteral("部分已撤销"));
    }
    const Result<std::vector<UndoneRun>> rest = history.undo_run(1, std::vector<int>{2}, {}, {});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->back().result.success_count, 1);
    EXPECT_EQ(read_file("d/b.txt"), "b");
    EXPECT_EQ(history.run_by_id(1)->state, RunState::undone);
}

}  // namespace
