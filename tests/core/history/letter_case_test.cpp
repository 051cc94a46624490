// On Windows one folder in any letter case is one folder: runs that name it differently are
// compared as runs of one folder by their undos.
#include "core/history/history.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

class LetterCaseTest : public TempDirTest {
  protected:
    int sort(const QString& folder, const QString& target) {
        TestEngine classifier;
        const ClassificationResult result =
            classifier.run(classifier.list(folder), {target}, RunOptions{SortMode::move});
        EXPECT_EQ(result.fail_count, 0);
        return result.run_id;
    }
};

// Run 1 sorts w; run 2 names w's 文档 in capitals and moves what run 1 put there on to t. The
// undo of run 1 finds run 2 (refused without it, undone first with it), and after run 2 was
// undone on its own knows the files it put back.
TEST_F(LetterCaseTest, ALaterRunNamingTheFolderInAnotherCaseIsALaterRunOfItsFiles) {
#ifndef _WIN32
    GTEST_SKIP() << "letter case names another folder here";
#endif
    write_file("w/a.txt", "a");
    write_file("w/b.jpg", "b");
    const QHash<QString, QByteArray> before = snapshot("w");
    const QString shouted = path("w/文档").toUpper();
    ASSERT_NE(shouted, path("w/文档"));
    for (int round = 0; round < 2; ++round) {
        const int first = sort(path("w"), path("w"));
        const int second = sort(shouted, path("t").toUpper());
        ASSERT_TRUE(exists("t/文档/a.txt"));
        TestEngine engine;
        const Result<UndoPlan> plan = engine.history.plan_undo(first);
        ASSERT_TRUE(plan) << plan.error().toStdString();
        ASSERT_EQ(plan->later.size(), 1u);
        EXPECT_EQ(plan->later[0].id, second);
        EXPECT_EQ(plan->ready, 2);
        EXPECT_TRUE(plan->blocked.empty());
        if (round == 0) {
            EXPECT_FALSE(
                engine.history.undo_run(first, std::vector<int>{}, {}, engine.should_stop()));
            const Result<std::vector<UndoneRun>> undone =
                engine.history.undo_run(first, std::vector<int>{second}, {}, engine.should_stop());
            ASSERT_TRUE(undone) << undone.error().toStdString();
            EXPECT_EQ(undone->back().result.success_count, 2);
        } else {
            ASSERT_TRUE(
                engine.history.undo_run(second, std::vector<int>{}, {}, engine.should_stop()));
            const Result<std::vector<UndoneRun>> undone =
                engine.history.undo_run(first, std::vector<int>{}, {}, engine.should_stop());
            ASSERT_TRUE(undone) << undone.error().toStdString();
            EXPECT_EQ(undone->back().result.success_count, 2)
                << "the file run 2's undo put back is no file changed since";
        }
        EXPECT_EQ(snapshot("w"), before);
    }
}

}  // namespace
