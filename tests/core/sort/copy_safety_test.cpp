// A copy (a copy run, or a move to another file system) never keeps a copy of a source that
// changed while it was made, never removes a source written to after it was copied, and leaves
// alone a file another process is writing. A rename within one file system needs none of it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <utility>

#include "core/fs/file_ops.h"
#include "support/engine.h"
#include "support/fs_hooks.h"
#include "support/temp_dir.h"

namespace {

const QByteArray BYTES(300000, 'm');

class CopySafetyTest : public TempDirTest {
  protected:
    ~CopySafetyTest() override { fs_hooks::reset(); }

    // The source's folder: for a move, another file system (so the move copies), for a copy,
    // the test's own folder.
    QString source_folder(bool move) {
        if (!move) {
            return mkdir("d");
        }
        other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/ordvale-test-XXXXXX"));
        return other->isValid() ? other->path() : QString();
    }

    // Files in the category folder, hidden and temporary ones included.
    QStringList placed() const {
        return QDir(path("t/视频")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    static void append(const QString& file, const QByteArray& more) {
        QFile appended(file);
        ASSERT_TRUE(appended.open(QIODevice::Append));
        appended.write(more);
    }

    static FileItem item_for(const QString& file) {
        const QFileInfo info(file);
        return FileItem{file, info.fileName(), ".mkv", info.size(), "视频", "视频"};
    }

    // A source file of BYTES, on another file system where asked; empty when there is none.
    QString source_file(bool other_fs) {
        const QString folder = source_folder(other_fs);
        if (folder.isEmpty()) {
            return {};
        }
        const QString source = folder + "/movie.mkv";
        QFile made(source);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write(BYTES);
        return source;
    }

    static QByteArray read_file_at(const QString& file) {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("(missing)");
    }

    std::unique_ptr<QTemporaryDir> other;
};

TEST_F(CopySafetyTest, SourceWrittenDuringTheCopyKeepsItsPlaceAndNoCopyIsKept) {
    for (const bool move : {false, true}) {
        const QString source = source_file(move);
        if (source.isEmpty()) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
        TestEngine classifier;
        // A download still being written: more bytes arrive while the copy is made.
        bool appended = false;
        const ClassificationResult result = classifier.run(
            {item_for(source)}, {path("t")}, RunOptions{move ? SortMode::move : SortMode::copy}, {},
            [&](const QString&, qint64, qint64) {
                if (!std::exchange(appended, true)) {
                    append(source, "more");
                }
            });
        ASSERT_EQ(result.fail_count, 1) << move;
        EXPECT_EQ(result.details[0].message, SOURCE_CHANGED_TEXT);
        EXPECT_EQ(read_file_at(source), BYTES + "more") << "every byte stays with the source";
        EXPECT_TRUE(placed().isEmpty()) << placed().join(' ').toStdString();
        QDir(path("t")).removeRecursively();
    }
}

// The last look, right before a moved file's source is removed.
TEST_F(CopySafetyTest, SourceWrittenAfterItWasCopiedIsNotRemoved) {
    const QString source = source_file(true);
    if (source.isEmpty()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The target's folder is flushed after the copy has its name and before the source goes.
    fs_hooks::on_fsync = [&](int fd) {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            append(source, "more");
        }
        return 0;
    };
    TestEngine classifier;
    const ClassificationResult result =
        classifier.run({item_for(source)}, {path("t")}, RunOptions{SortMode::move});
    fs_hooks::reset();
    ASSERT_EQ(result.fail_count, 1);
    EXPECT_EQ(result.details[0].message, SOURCE_CHANGED_TEXT);
    EXPECT_EQ(read_file_at(source), BYTES + "more");
    EXPECT_TRUE(placed().isEmpty()) << placed().join(' ').toStdString();
}

// A copy leaves alone a file another process holds open for writing; a rename takes it (the
// writer follows its file).
TEST_F(CopySafetyTest, FileHeldOpenForWritingIsSkippedByACopyAndMovedByARename) {
    const struct {
        bool move;
        bool other_fs;
        bool placed;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
    for (const auto& [move, other_fs, expect_placed] : cases) {
        const QString source = source_file(other_fs);
        if (source.isEmpty()) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
        QFile writer(source);
        ASSERT_TRUE(writer.open(QIODevice::Append));
        TestEngine classifier;
        const ClassificationResult result = classifier.run(
            {item_for(source)}, {path("t")}, RunOptions{move ? SortMode::move : SortMode::copy});
        const QString shown = QStringLiteral("move %1, other fs %2").arg(move).arg(other_fs);
        if (expect_placed) {
            EXPECT_EQ(result.success_count, 1) << shown.toStdString();
        } else {
            ASSERT_EQ(result.skipped_count, 1) << shown.toStdString();
            EXPECT_EQ(result.details[0].message, SOURCE_IN_USE_TEXT);
            EXPECT_TRUE(placed().isEmpty());
            EXPECT_EQ(read_file_at(source), BYTES);
        }
        writer.close();
        QDir(path("t")).removeRecursively();
        QDir(path("d")).removeRecursively();
    }
}

}  // namespace
