// A copy of a read-only file is the run's own: its undo deletes it, read-only as it came.
#include <QFile>
#include <QFileInfo>

#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

using ReadOnlyCopyTest = TempDirTest;

TEST_F(ReadOnlyCopyTest, TheUndoOfACopyDeletesTheReadOnlyCopyAndKeepsTheSource) {
    write_file("d/合同.pdf", "signed");
    const QFileDevice::Permissions read_only = QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path("d/合同.pdf"), read_only));
    TestEngine classifier;
    const ClassificationResult run =
        classifier.run(classifier.list(path("d")), {path("t")}, copying());
    ASSERT_EQ(run.success_count, 1);
#ifdef _WIN32
    // Windows refuses to delete a read-only file (elsewhere its folder's permission decides).
    ASSERT_FALSE(QFileInfo(path("t/文档/合同.pdf")).isWritable()) << "the copy carries it too";
#endif
    TestEngine engine;
    const Result<std::vector<UndoneRun>> undone =
        engine.history.undo_run(run.run_id, std::nullopt, {}, engine.should_stop());
    ASSERT_TRUE(undone) << undone.error().toStdString();
    EXPECT_EQ(undone->back().result.fail_count, 0);
    EXPECT_EQ(undone->back().result.success_count, 1);
    EXPECT_FALSE(exists("t/文档/合同.pdf"));
    EXPECT_EQ(read_file("d/合同.pdf"), "signed");
#ifdef _WIN32
    EXPECT_FALSE(QFileInfo(path("d/合同.pdf")).isWritable()) << "the source keeps its attribute";
#endif
    EXPECT_EQ(engine.history.run_by_id(run.run_id)->state, RunState::undone);
    QFile::setPermissions(path("d/合同.pdf"),
                          read_only | QFileDevice::WriteOwner | QFileDevice::WriteUser);
}

}  // namespace
