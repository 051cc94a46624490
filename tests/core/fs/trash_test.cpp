// One file into the system's trash and back: where it went, the trash's note of it, never a
// replaced file at its old place, and a volume without a trash that keeps the file.
#include <QDir>
#include <QFile>
#include <QUrl>

#include <iostream>

#include <optional>

#include "core/fs/trash.h"
#include "support/engine.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>

#include "support/fs_hooks.h"
#endif

namespace {

class TrashTest : public TempDirTest {
  protected:
    TrashTest() : home(path("家")) {}
#ifndef _WIN32
    ~TrashTest() override {
        fs_hooks::reset();
    }
#endif

    static FileIdentity identity(const QString& file) {
        return file_identity(to_native(file)).value_or(FileIdentity{});
    }
    static TrashOutcome trash(const QString& file) {
        return move_to_trash(to_native(file), nullptr, identity(file));
    }
    static RestoreOutcome restore(const TrashOutcome& trashed, const QString& original) {
        return restore_from_trash(trashed.place, trashed.trashed, to_native(original), nullptr);
    }

    TestHome home;
};

#ifndef _WIN32

TEST_F(TrashTest, AFileGoesIntoTheHomeTrashWithItsNoteAndComesBackWithoutIt) {
    const QString file = write_file("w/照片 1.jpg", "bytes");
    const QString again = write_file("w/其他/照片 1.jpg", "other bytes");

    const TrashOutcome first = trash(file);
    ASSERT_EQ(first.status, TrashStatus::done) << first.error.toStdString();
    const TrashOutcome second = trash(again);
    ASSERT_EQ(second.status, TrashStatus::done) << second.error.toStdString();

    EXPECT_FALSE(exists("w/照片 1.jpg"));
    EXPECT_EQ(from_native(first.place.file), path("家/数据/Trash/files/照片 1.jpg"));
    EXPECT_EQ(from_native(first.place.note), path("家/数据/Trash/info/照片 1.jpg.trashinfo"));
    EXPECT_EQ(from_native(second.place.file), path("家/数据/Trash/files/照片 1.2.jpg"))
        << "a second file of the name takes another";
    const QByteArray note = read_whole_file(from_native(first.place.note));
    EXPECT_TRUE(note.startsWith(
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(file.toUtf8(), "/") + "\nDeletionDate="))
        << note.toStdString();
    EXPECT_TRUE(first.trashed.same_contents_as(identity(from_native(first.place.file))));
    EXPECT_TRUE(still_in_trash(first.place, first.trashed));

    const RestoreOutcome back = restore(first, file);
    ASSERT_EQ(back.status, RestoreStatus::done) << back.error.toStdString();
    EXPECT_EQ(read_file("w/照片 1.jpg"), "bytes");
    EXPECT_FALSE(QFile::exists(from_native(first.place.note)));
    EXPECT_FALSE(QFile::exists(from_native(first.place.file)));
    EXPECT_FALSE(still_in_trash(first.place, first.trashed));
    EXPECT_TRUE(QFile::exists(from_native(second.place.note))) << "the other stays in the trash";
}

TEST_F(TrashTest, AFileChangedOrReplacedBeforeItGoesStaysWhereItIs) {
    const QString file = write_file("w/a.txt", "first");
    FileIdentity scanned = identity(file);
    scanned.mtime_ns -= 1000000000;
    EXPECT_EQ(move_to_trash(to_native(file), nullptr, scanned).status, TrashStatus::changed);

    // Replaced while the note is put on disk (between the first look and the move): the hook
    // stands in for another program.
    const FileIdentity expected = identity(file);
    fs_hooks::on_fsync = [&](int) {
        QFile::remove(file);
        write_file("w/a.txt", "replaced");
        fs_hooks::on_fsync = nullptr;
        return 0;
    };
    const TrashOutcome outcome = move_to_trash(to_native(file), nullptr, expected);
    EXPECT_EQ(outcome.status, TrashStatus::changed);
    EXPECT_EQ(read_file("w/a.txt"), "replaced");
    EXPECT_TRUE(QDir(path("家/数据/Trash/info")).isEmpty()) << "no note is left behind";
}

#endif

// The trash's side of an undo, with a trashed file laid out by hand as the system lays it out
// (freedesktop: files/ and info/; Windows: $R… beside $I…).
TEST_F(TrashTest, BringingBackNeverReplacesAndTellsAFileGoneFromTheTrash) {
#ifdef _WIN32
    const QString file_in_trash = write_file("bin/$RA1B2C3.txt", "bytes");
    const QString note = write_file("bin/$IA1B2C3.txt", "note");
#else
    const QString file_in_trash = write_file("Trash/files/a.txt", "bytes");
    const QString note = write_file("Trash/info/a.txt.trashinfo", "note");
#endif
    const TrashOutcome trashed{
        TrashStatus::done, {to_native(file_in_trash), to_native(note)}, identity(file_in_trash)};
    const QString original = path("w/a.txt");
    mkdir("w");

    write_file("w/a.txt", "a new file");
    EXPECT_EQ(restore(trashed, original).status, RestoreStatus::original_taken);
    EXPECT_EQ(read_file("w/a.txt"), "a new file");
    EXPECT_TRUE(QFile::exists(file_in_trash));
    EXPECT_TRUE(QFile::exists(note));

    QFile::remove(original);
    const RestoreOutcome back = restore(trashed, original);
    ASSERT_EQ(back.status, RestoreStatus::done) << back.error.toStdString();
    EXPECT_EQ(read_file("w/a.txt"), "bytes");
    EXPECT_FALSE(QFile::exists(note));
    ASSERT_TRUE(back.back);
    EXPECT_TRUE(back.back->same_contents_as(trashed.trashed));

    // Emptied since: another file under its name in the trash is not the one that went.
    // (Made while the restored file still holds its inode, which a new file could take.)
    write_file(QDir(root()).relativeFilePath(file_in_trash), "bytes");
    QFile::remove(original);
    EXPECT_EQ(restore(trashed, original).status, RestoreStatus::gone);
    QFile::remove(file_in_trash);
    EXPECT_EQ(restore(trashed, original).status, RestoreStatus::gone);
    EXPECT_FALSE(exists("w/a.txt"));
}

#ifdef _WIN32
TEST_F(TrashTest, AFileGoesIntoTheRecycleBinAndComesBack) {
    if (running_under_wine()) {
        // Measured with Wine 8.0: the shell's file operation answers E_NOTIMPL and deletes
        // nothing (QFile::moveToTrash answers false as well); the file stays where it was.
        const QString file = write_file("w/a.txt", "bytes");
        const TrashOutcome outcome = trash(file);
        EXPECT_NE(outcome.status, TrashStatus::done);
        EXPECT_EQ(read_file("w/a.txt"), "bytes");
        GTEST_SKIP() << "Wine 8's IFileOperation moves nothing to its Recycle Bin: "
                     << outcome.error.toStdString();
    }
    const QString file = write_file("w/a.txt", "bytes");
    const TrashOutcome trashed = trash(file);
    ASSERT_EQ(trashed.status, TrashStatus::done) << trashed.error.toStdString();
    EXPECT_FALSE(exists("w/a.txt"));
    EXPECT_TRUE(from_native(native_file_name(trashed.place.file)).startsWith("$R"));
    EXPECT_TRUE(QFile::exists(from_native(trashed.place.note)));
    const RestoreOutcome back = restore(trashed, file);
    ASSERT_EQ(back.status, RestoreStatus::done) << back.error.toStdString();
    EXPECT_EQ(read_file("w/a.txt"), "bytes");
    EXPECT_FALSE(QFile::exists(from_native(trashed.place.note)));
}
#endif

#ifndef _WIN32

// A second volume whose top folder has no trash and can have none: a file stands where the
// user's trash folder would be made. A tmpfs of the test's own where the test may mount one
// (as root); otherwise /dev/shm with the trash folder's opening refused by the hook.
class NoTrashVolume {
  public:
    explicit NoTrashVolume(const QString& mount_point) {
        QDir().mkpath(mount_point);
        if (::mount("ordvale-test", mount_point.toUtf8().constData(), "tmpfs", 0, "size=1m") == 0) {
            mounted = mount_point;
            QFile blocker(mount_point + "/.Trash-" + QString::number(::getuid()));
            (void)blocker.open(QIODevice::WriteOnly);
            folder = mount_point;
            return;
        }
        fs_hooks::on_open_folder = [](const std::string& name) {
            const std::string own = ".Trash-" + std::to_string(::getuid());
            return name == ".Trash" || name == own ? EACCES : 0;
        };
        folder = QDir(QStringLiteral("/dev/shm"))
                     .filePath("ordvale-trash-test-" + QString::number(::getpid()));
        QDir().mkpath(folder);
    }
    ~NoTrashVolume() {
        if (!mounted.isEmpty()) {
            ::umount(mounted.toUtf8().constData());
        } else {
            QDir(folder).removeRecursively();
        }
    }
    NoTrashVolume(const NoTrashVolume&) = delete;
    NoTrashVolume& operator=(const NoTrashVolume&) = delete;

    QString folder;
    QString mounted;
};

TEST_F(TrashTest, OnAVolumeWithoutATrashTheFileStaysAndNothingIsCopied) {
    const NoTrashVolume volume(path("挂载"));
    if (volume.mounted.isEmpty()) {
        std::cout
            << "[ INFO ] no tmpfs could be mounted: the trash folder is refused by the hook\n";
    }
    const QString file = volume.folder + "/重复.jpg";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("bytes");
    }
    const TrashOutcome outcome = trash(file);
    EXPECT_EQ(outcome.status, TrashStatus::no_trash);
    EXPECT_EQ(outcome.error, "此位置没有回收站，已跳过");
    EXPECT_EQ(read_whole_file(file), "bytes");
    EXPECT_FALSE(QDir(path("家/数据/Trash/files")).exists() &&
                 !QDir(path("家/数据/Trash/files")).isEmpty())
        << "never copied into the home trash";
    QFile::remove(file);
}

TEST_F(TrashTest, ARunLeavesADuplicateOnAVolumeWithoutATrashAndCountsItSkipped) {
    const NoTrashVolume volume(path("挂载"));
    for (const char* name : {"/报告.pdf", "/报告 (1).pdf"}) {
        QFile out(volume.folder + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("same report");
    }
    TestEngine engine(history_folder());
    QList<FileItem> files = engine.list(volume.folder);
    ASSERT_TRUE(engine.find_duplicates(files, volume.folder));
    const ClassificationResult result = engine.run(
        files, {volume.folder}, RunOptions{SortMode::move, DuplicateChoice::trash}, {}, {});
    QStringList skipped;
    for (const DetailEntry& detail : result.details) {
        if (detail.file.endsWith(".pdf") && outcome_of(detail) == Outcome::skipped) {
            skipped.append(detail.file);
            EXPECT_EQ(detail.message, "此位置没有回收站，已跳过");
            EXPECT_EQ(read_whole_file(detail.path), "same report") << "left where it is";
        }
    }
    EXPECT_EQ(skipped, QStringList{"报告 (1).pdf"});
    EXPECT_EQ(result.success_count, 1) << "the kept one is sorted";
    EXPECT_EQ(result.fail_count, 0);
    QDir(volume.folder + "/文档").removeRecursively();
    QFile::remove(volume.folder + "/报告.pdf");
    QFile::remove(volume.folder + "/报告 (1).pdf");
}

TEST_F(TrashTest, AVolumeOfItsOwnKeepsItsTrashInItsTopFolder) {
    const QString mount_point = path("盘");
    QDir().mkpath(mount_point);
    if (::mount("ordvale-test", mount_point.toUtf8().constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    }
    const QString file = mount_point + "/子/a.txt";
    QDir().mkpath(mount_point + "/子");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("bytes");
    }
    const TrashOutcome trashed = trash(file);
    EXPECT_EQ(trashed.status, TrashStatus::done) << trashed.error.toStdString();
    EXPECT_EQ(from_native(trashed.place.file),
              mount_point + "/.Trash-" + QString::number(::getuid()) + "/files/a.txt");
    const RestoreOutcome back = restore(trashed, file);
    EXPECT_EQ(back.status, RestoreStatus::done);
    EXPECT_EQ(read_whole_file(file), "bytes");
    ::umount(mount_point.toUtf8().constData());
}

#endif

}  // namespace
