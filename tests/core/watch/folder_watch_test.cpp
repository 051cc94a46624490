// A watched folder looked at on a clock of the test's own: what is taken, when, and how a batch
// goes into the history.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>

#include "core/file_classifier.h"
#include "core/history/history.h"
#include "core/history/journal.h"
#include "core/watch/folder_watch.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/photo_files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <cerrno>

#include <sys/stat.h>

#include "support/fs_hooks.h"
#endif

namespace {

constexpr qint64 WAIT_MS = 10 * 1000;

class FolderWatchTest : public TempDirTest {
  protected:
    FolderWatchTest() { mkdir("w"); }

    FolderWatch make_watch(const QString& target = {}) {
        return FolderWatch(classifier.session, {path("w"), target, 10}, [this] { return now; });
    }

    // Files directly in the watched folder.
    QStringList loose() const { return QDir(path("w")).entryList(QDir::Files | QDir::Hidden); }

    void append(const QString& relative, const QByteArray& more) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(more);
    }

    TestEngine classifier{RunKind::watch};
    qint64 now = 1000;
};

TEST_F(FolderWatchTest, FilesAtWorkOrOfTheSystemAreNeverTaken) {
    QStringList left = {
        "a.crdownload", "b.part",      "c.tmp",       "~$d.docx",  ".~lock.e.odt#",
        "g.mp4",        "g.mp4.aria2", "desktop.ini", "h.zip.!qB", "i.rar.downloading"};
#ifndef _WIN32
    left.append(".f.txt");  // hidden by its name; Windows hides by an attribute
#endif
    for (const QString& name : left) {
        write_file("w/" + name);
    }
    write_file("w/sub/inner.txt");
    write_file("w/ready.txt");
    FolderWatch watch = make_watch();
    EXPECT_FALSE(watch.look().batch) << "nothing has waited yet";
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->success_count, 1);
    EXPECT_TRUE(exists("w/文档/ready.txt"));
    EXPECT_TRUE(exists("w/sub/inner.txt")) << "subfolders are never entered";
    QStringList expected = left;
    expected.sort();
    QStringList found = loose();
    found.sort();
    EXPECT_EQ(found, expected);
    now += 10 * WAIT_MS;
    EXPECT_FALSE(watch.look().batch);
}

// The watch follows the same rules as a scan: condition rules, date folders, types by content.
TEST_F(FolderWatchTest, ConditionRulesDatesAndContentDecideTheFolder) {
    ConditionRule invoices{"发票", "发票/{扩展名}"};
    invoices.name_contains = {"invoice"};
    EXPECT_TRUE(classifier.rules.set_condition_rules({invoices}));
    EXPECT_TRUE(classifier.rules.set_date_folders("文档", DateFolders::year));
    write_file("w/Invoice 1.pdf");
    write_file("w/notes.txt");
    write_file("w/picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    QFile notes(path("w/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
    ASSERT_TRUE(notes.setFileTime(QDateTime(QDate(2021, 6, 1), QTime(12, 0)),
                                  QFileDevice::FileModificationTime));
    notes.close();
    FolderWatch watch = make_watch();
    static_cast<void>(watch.look());
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_TRUE(exists("w/发票/pdf/Invoice 1.pdf"));
    EXPECT_TRUE(exists("w/文档/2021/notes.txt"));
    EXPECT_TRUE(exists("w/图片/picture"));
}

// Sidecars written a little after their photo was sorted follow it into its folder under its new
// stem, as the raw file of another photo does; one whose photo was taken away again is sorted as
// any file.
TEST_F(FolderWatchTest, LateSidecarsFollowTheirPhoto) {
    ASSERT_TRUE(classifier.rules.set_rename_template("图片", "{年}{月}{日}_{时}{分}{秒}"));
    ASSERT_TRUE(classifier.rules.set_date_folders("图片", DateFolders::year));
    write_file("w/IMG_1.JPG", jpeg_with_date("2021:05:11 22:48:13"));
    write_file("w/IMG_2.JPG", jpeg_with_date("2021:05:12 08:00:00"));
    FolderWatch watch = make_watch();
    static_cast<void>(watch.look());
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    ASSERT_TRUE(exists("w/图片/2021/20210511_224813.JPG"));
    ASSERT_TRUE(QFile::rename(path("w/图片/2021/20210512_080000.JPG"), path("elsewhere.JPG")));
    write_file("w/IMG_1.xmp", "<x/>");
    write_file("w/IMG_1.JPG.json", "{}");
    write_file("w/IMG_1.CR2", "raw");
    write_file("w/IMG_2.xmp", "<y/>");
    static_cast<void>(watch.look());
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->fail_count, 0);
    for (const char* name :
         {"20210511_224813.xmp", "20210511_224813.JPG.json", "20210511_224813.CR2"}) {
        EXPECT_TRUE(exists(QStringLiteral("w/图片/2021/") + name)) << name;
    }
    EXPECT_TRUE(exists("w/文档/IMG_2.xmp")) << "its photo is no longer where it was put";
    EXPECT_TRUE(loose().isEmpty());
}

// A download that repeats a file sorted before is skipped, or put into 重复文件, as the folder
// was set up; a skipped one is not looked at again until it changes.
TEST_F(FolderWatchTest, DuplicatesAreSkippedOnceOrPutAside) {
    for (const DuplicateChoice choice : {DuplicateChoice::skip, DuplicateChoice::folder}) {
        SCOPED_TRACE(duplicate_choice_key(choice).toStdString());
        QDir(path("w")).removeRecursively();
        write_file("w/文档/报告.pdf", "report");
        write_file("w/报告 (1).pdf", "report");
        write_file("w/other.pdf", "other");
        write_file("w/图片/照片.jpg", "photo");
        write_file("w/照片.jpg", "photo");
        write_file("w/照片.xmp", "<x/>");  // goes as its photo goes
        FolderWatch watch(classifier.session, {path("w"), {}, 10, 0, 0, choice},
                          [this] { return now; });
        watch.look();
        now += WAIT_MS;
        const FolderWatch::Look look = watch.look();
        ASSERT_TRUE(look.batch);
        EXPECT_EQ(look.batch->success_count, choice == DuplicateChoice::skip ? 1 : 4);
        EXPECT_TRUE(exists("w/文档/other.pdf"));
        if (choice == DuplicateChoice::skip) {
            EXPECT_EQ(look.batch->skipped_count, 3);
            EXPECT_TRUE(exists("w/报告 (1).pdf"));
            EXPECT_TRUE(exists("w/照片.xmp"));
            for (int again = 0; again < 2; ++again) {
                now += 10 * WAIT_MS;
                EXPECT_FALSE(watch.look().batch) << "the skipped duplicate is not taken again";
            }
            EXPECT_TRUE(exists("w/照片.xmp"));
            write_file("w/报告 (1).pdf", "changed");
            watch.look();
            now += WAIT_MS;
            const FolderWatch::Look changed = watch.look();
            ASSERT_TRUE(changed.batch) << "once changed it is a file like any other";
            EXPECT_TRUE(exists("w/文档/报告 (1).pdf"));
        } else {
            EXPECT_EQ(read_file("w/重复文件/报告 (1).pdf"), "report");
            EXPECT_EQ(read_file("w/重复文件/照片.xmp"), "<x/>");
        }
    }
}

// Into the trash: what an undo brings back from there stays where it came back to.
TEST_F(FolderWatchTest, DuplicatesPutIntoTheTrashAndBroughtBackStay) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    const TestHome home(path("家"));
    write_file("w/文档/报告.pdf", "report");
    write_file("w/报告 (1).pdf", "report");
    write_file("w/照片.jpg", "photo");
    write_file("w/照片.xmp", "<x/>");
    write_file("w/图片/照片.jpg", "photo");
    FolderWatch watch(classifier.session, {path("w"), {}, 10, 0, 0, DuplicateChoice::trash},
                      [this] { return now; });
    watch.look();
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->success_count, 3);
    EXPECT_EQ(read_whole_file(home.trash() + "/files/照片.xmp"), "<x/>");
    EXPECT_TRUE(loose().isEmpty());

    EXPECT_EQ(classifier.history.undo_latest({}, classifier.should_stop()).success_count, 3);
    EXPECT_EQ(loose(), QStringList({"报告 (1).pdf", "照片.jpg", "照片.xmp"}));
    for (int i = 0; i < 3; ++i) {
        now += WAIT_MS;
        EXPECT_FALSE(watch.look().batch) << "what an undo brought back stays";
    }
}

// A batch's photos that look alike: the largest is sorted, the others skipped (and not taken
// again until changed) or put into 相似照片, as the folder was set up.
TEST_F(FolderWatchTest, SimilarPhotosOfABatchAreSkippedOnceOrPutAside) {
    find_image_plugins();
    for (const SimilarChoice choice : {SimilarChoice::skip, SimilarChoice::folder}) {
        SCOPED_TRACE(similar_choice_key(choice).toStdString());
        QDir(path("w")).removeRecursively();
        write_file("w/原图.jpg", camera_jpeg(scene(1)));
        write_file("w/聊天.jpg", jpeg_of(scene(1).scaled(800, 600), 60));
        FolderWatch watch(
            classifier.session,
            {path("w"), {}, 10, 0, 0, DuplicateChoice::sort_as_usual, choice, Similarity::normal},
            [this] { return now; });
        watch.look();
        now += WAIT_MS;
        const FolderWatch::Look look = watch.look();
        ASSERT_TRUE(look.batch);
        EXPECT_TRUE(exists("w/图片/原图.jpg"));
        if (choice == SimilarChoice::skip) {
            EXPECT_TRUE(exists("w/聊天.jpg"));
            now += 10 * WAIT_MS;
            EXPECT_FALSE(watch.look().batch) << "the skipped photo is not taken again";
        } else {
            EXPECT_TRUE(exists("w/相似照片/聊天.jpg"));
        }
    }
}

// A photo crafted to make its reader join gigabytes is one file without a date: the batch sorts
// it and every other file, and the watch goes on.
TEST_F(FolderWatchTest, ACraftedPhotoNeitherEndsABatchNorStopsTheWatch) {
    EXPECT_TRUE(classifier.rules.set_date_folders("图片", DateFolders::year));
    write_file("w/crafted.heic", heic_with_many_extents(1, 65535, 600 * 1024, false));
    write_file("w/a.txt");
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->success_count, 2);
    EXPECT_TRUE(exists("w/文档/a.txt"));
    write_file("w/b.txt");
    watch.look();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_TRUE(exists("w/文档/b.txt"));
}

TEST_F(FolderWatchTest, AGrowingFileIsTakenOnlyOnceItHasStayedTheSameForTheWait) {
    write_file("w/video.mp4", "part one");
    FolderWatch watch = make_watch();
    EXPECT_EQ(watch.look().next_due, now + WAIT_MS);
    now += WAIT_MS - 1;
    EXPECT_FALSE(watch.look().batch);
    append("w/video.mp4", " and part two");
    now += 2;
    const FolderWatch::Look grown = watch.look();
    EXPECT_FALSE(grown.batch) << "it changed: the wait starts again";
    EXPECT_EQ(grown.next_due, now + WAIT_MS);
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_EQ(read_file("w/视频/video.mp4"), "part one and part two");
    EXPECT_EQ(watch.look().next_due, -1) << "nothing left to wait for";
}

TEST_F(FolderWatchTest, AFileAnotherWriterHoldsOpenWaitsUntilItIsClosed) {
    write_file("w/download.iso", "begun");
    QFile writer(path("w/download.iso"));
    ASSERT_TRUE(writer.open(QIODevice::Append));
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch);
    EXPECT_TRUE(exists("w/download.iso"));
    writer.close();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_EQ(read_file("w/其他文件/download.iso"), "begun");
}

#ifndef _WIN32
// Where the system cannot tell whether a writer holds the file (another user's file without
// CAP_LEASE, a file system without leases), the file waits one more full wait and goes only if
// its size and times held over it.
TEST_F(FolderWatchTest, AFileNobodyCanTellTheWritersOfWaitsOneMoreFullWait) {
    fs_hooks::on_lease = [](int) { return EACCES; };
    write_file("w/report.pdf", "pdf");
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch) << "unknown is not free";
    ::chmod(QFile::encodeName(path("w/report.pdf")).constData(), 0600);  // its change time moves
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch) << "it changed over the extra wait";
    now += WAIT_MS - 1;
    EXPECT_FALSE(watch.look().batch);
    now += 1;
    ASSERT_TRUE(watch.look().batch);
    fs_hooks::reset();
    EXPECT_EQ(read_file("w/文档/report.pdf"), "pdf");
}

// A file whose writers cannot be told, bound for another file system (which means a copy and the
// original's removal), waits ten times the wait, at least five minutes, unchanged: another
// user's writer pausing between pieces would otherwise write on into the removed file.
TEST_F(FolderWatchTest, AFileOfUnknownWritersGoesToAnotherFileSystemOnlyAfterTheLongWait) {
    QTemporaryDir other(QStringLiteral("/dev/shm/ordvale-test-XXXXXX"));
    if (!other.isValid()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    fs_hooks::on_lease = [](int) { return EACCES; };
    write_file("w/big.iso", "1 MB");
    FolderWatch watch = make_watch(other.path());
    watch.look();
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch);
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch) << "one more wait is not enough across file systems";
    append("w/big.iso", ", 2 MB");  // the writer's next piece, after a pause
    for (qint64 waited = 0; waited < FolderWatch::REWRITE_MIN_WAIT_MS; waited += WAIT_MS) {
        now += WAIT_MS;
        EXPECT_FALSE(watch.look().batch) << waited;
    }
    now += FolderWatch::REWRITE_MIN_WAIT_MS;
    const FolderWatch::Look look = watch.look();
    fs_hooks::reset();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(QFile(other.path() + "/其他文件/big.iso").size(), 10);
}

// A target folder that goes away in the middle of a batch is not made again: the batch stops and
// the folder counts as unavailable.
TEST_F(FolderWatchTest, ATargetThatGoesAwayDuringABatchStopsItAndIsNotMadeAgain) {
    mkdir("t");
    write_file("w/a.txt");
    write_file("w/b.txt");
    FolderWatch watch = make_watch(path("t"));
    watch.look();
    now += WAIT_MS;
    bool unmounted = false;
    const std::string target = path("t").toStdString() + "/";
    fs_hooks::on_place = [&](const std::string&, const std::string& to) {
        // The rename below goes through the same call: its target is no file of t.
        if (to.rfind(target, 0) == 0 && !std::exchange(unmounted, true)) {
            EXPECT_TRUE(QDir().rename(path("t"), path("unmounted")));
        }
        return 0;
    };
    const FolderWatch::Look look = watch.look();
    fs_hooks::reset();
    ASSERT_TRUE(look.batch);
    EXPECT_FALSE(look.available);
    ASSERT_TRUE(look.batch->failure);
    EXPECT_EQ(look.batch->failure->code, FailureCode::run_stopped);
    EXPECT_FALSE(exists("t"));
    EXPECT_TRUE(exists("w/a.txt") && exists("w/b.txt"));
}
#endif

// A writer that closes its file between pieces with pauses longer than the wait (a resumed
// download, a log): what appears where a batch just took a file waits ten times the wait, at
// least five minutes, so that the rest is not split into yet more pieces.
TEST_F(FolderWatchTest, AFileWrittenAgainWhereABatchTookOneWaitsLonger) {
    write_file("w/log.txt", "one");
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    now += 1000;
    write_file("w/log.txt", "two");
    const qint64 appeared = now;
    EXPECT_EQ(watch.look().next_due, appeared + FolderWatch::REWRITE_MIN_WAIT_MS);
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch);
    now = appeared + FolderWatch::REWRITE_MIN_WAIT_MS - 1;
    EXPECT_FALSE(watch.look().batch);
    now += 1;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    ASSERT_EQ(look.rewritten.size(), 1);
    EXPECT_EQ(QFileInfo(*look.rewritten.begin()).fileName(), "log.txt");
    EXPECT_EQ(read_file("w/文档/log_1.txt"), "two");

    write_file("w/new.txt", "new");  // no batch took a file of this name: the usual wait
    watch.look();
    now += WAIT_MS;
    EXPECT_TRUE(watch.look().batch);
}

// A file that cannot be placed is tried again after 1, 2, 4 … minutes, not every minute.
TEST_F(FolderWatchTest, AFileThatFailsIsTriedAgainWithGrowingPauses) {
    write_file("t/文档", "a file where the category folder would go");
    write_file("w/a.txt");
    FolderWatch watch = make_watch(path("t"));
    watch.look();
    now += WAIT_MS;
    for (const qint64 minutes : {1, 2, 4, 8}) {
        const FolderWatch::Look failed = watch.look();
        ASSERT_TRUE(failed.batch);
        EXPECT_EQ(failed.batch->fail_count, 1);
        EXPECT_EQ(failed.next_due, now + minutes * 60 * 1000) << minutes;
        now = failed.next_due - 1;
        EXPECT_FALSE(watch.look().batch);
        now += 1;
    }
}

TEST_F(FolderWatchTest, OneLookIsOneRunWhoseUndoIsNotSortedAgainUntilAFileChanges) {
    for (const QString name : {"a.txt", "b.jpg", "c.mp3"}) {
        write_file("w/" + name, name.toUtf8());
    }
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->success_count, 3);
    const std::optional<RunSummary> run = classifier.history.latest_run();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->move);
    EXPECT_EQ(run->file_count, 3);

    EXPECT_EQ(classifier.history.undo_latest({}, classifier.should_stop()).success_count, 3);
    EXPECT_EQ(loose().size(), 3);
    for (int i = 0; i < 3; ++i) {
        now += WAIT_MS;
        EXPECT_FALSE(watch.look().batch) << "what an undo put back stays";
    }
    append("w/a.txt", " edited");
    watch.look();
    now += WAIT_MS;
    const FolderWatch::Look again = watch.look();
    ASSERT_TRUE(again.batch);
    EXPECT_EQ(again.batch->success_count, 1);
    EXPECT_EQ(read_file("w/文档/a.txt"), "a.txt edited");
    EXPECT_EQ(loose(), QStringList({"b.jpg", "c.mp3"}));
}

// Chosen files of a batch undone alone go back into the folder and stay there; the rest of the
// batch stays where it went, and the run stays to undo.
TEST_F(FolderWatchTest, ChosenFilesOfABatchUndoneAloneStay) {
    for (const QString name : {"a.txt", "b.jpg", "c.mp3"}) {
        write_file("w/" + name, name.toUtf8());
    }
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    const std::optional<RunSummary> run = classifier.history.latest_run();
    ASSERT_TRUE(run);
    const Result<std::vector<UndoneRun>> undone = classifier.history.undo_run(
        run->id, std::vector<int>{}, {}, {}, {path("w/文档/a.txt"), "图片"});
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->back().result.success_count, 2);
    EXPECT_EQ(loose(), QStringList({"a.txt", "b.jpg"}));
    for (int i = 0; i < 3; ++i) {
        now += WAIT_MS;
        EXPECT_FALSE(watch.look().batch) << "what the undo put back stays";
    }
    EXPECT_EQ(loose(), QStringList({"a.txt", "b.jpg"}));
    EXPECT_EQ(read_file("w/音乐/c.mp3"), "c.mp3");
    EXPECT_EQ(classifier.history.run_by_id(run->id)->state, RunState::partly_undone);
}

TEST_F(FolderWatchTest, WhatAnUndoPutsBackStaysAfterARestartOfTheWatch) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    WatchMemory kept;
    {
        FolderWatch before = make_watch();
        before.look();
        now += WAIT_MS;
        ASSERT_TRUE(before.look().batch);
        kept = before.memory();
        EXPECT_EQ(kept.sorted_away.size(), 2u);
    }
    FolderWatch after = make_watch();
    after.set_memory(kept);
    const quint64 changes = after.memory_changes();
    EXPECT_EQ(classifier.history.undo_latest({}, classifier.should_stop()).success_count, 2);
    now += WAIT_MS;
    EXPECT_FALSE(after.look().batch);
    now += WAIT_MS;
    EXPECT_FALSE(after.look().batch);
    EXPECT_EQ(loose(), QStringList({"a.txt", "b.txt"}));
    EXPECT_GT(after.memory_changes(), changes);
    EXPECT_EQ(after.memory().put_back.size(), 2u);
    EXPECT_TRUE(after.memory().sorted_away.empty());
}

// What the undo of a run of the window put back, as the history notes it, stays until it
// changes, as what the undo of a batch put back does; a new file is sorted as ever.
TEST_F(FolderWatchTest, WhatTheUndoOfAnotherRunPutBackStaysUntilItChanges) {
    for (const QString name : {"a.txt", "b.jpg", "c.mp3"}) {
        write_file("w/" + name, name.toUtf8());
    }
    FolderWatch watch = make_watch();
    watch.look();
    {
        TestEngine manual(RunKind::window);
        const SortResult ran =
            manual.run(manual.scan(path("w")), SortTarget{path("w")}, RunOptions{SortMode::move});
        ASSERT_EQ(ran.success_count, 3);
        ASSERT_EQ(manual.history.undo_latest({}, manual.should_stop()).success_count, 3);
    }
    ASSERT_EQ(loose(), QStringList({"a.txt", "b.jpg", "c.mp3"}));
    write_file("w/d.txt", "new");
    watch.look();
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->success_count, 1) << "the new file only";
    EXPECT_TRUE(exists("w/文档/d.txt"));
    EXPECT_EQ(watch.memory().put_back.size(), 3u) << "kept across restarts";
    for (int i = 0; i < 3; ++i) {
        now += WAIT_MS;
        EXPECT_FALSE(watch.look().batch) << "what the undo put back stays";
    }
    append("w/a.txt", " edited");
    watch.look();
    now += WAIT_MS;
    const FolderWatch::Look edited = watch.look();
    ASSERT_TRUE(edited.batch);
    EXPECT_EQ(edited.batch->success_count, 1);
    EXPECT_EQ(read_file("w/文档/a.txt"), "a.txt edited");
    EXPECT_EQ(loose(), QStringList({"b.jpg", "c.mp3"}));
}

// While an undo of a run that took files from the folder is at work, what it puts back may not
// be noted yet: the watch takes nothing until it is done.
TEST_F(FolderWatchTest, NothingIsTakenWhileAnUndoOfTheFoldersRunIsAtWork) {
    write_file("w/a.txt", "a");
    TestEngine manual(RunKind::window);
    ASSERT_EQ(manual.run(manual.scan(path("w")), SortTarget{path("w")}, RunOptions{SortMode::move})
                  .success_count,
              1);
    const std::optional<RunSummary> run = manual.history.latest_run();
    ASSERT_TRUE(run);
    std::unique_ptr<UndoSession> undoing = UndoSession::open(run->journal);
    ASSERT_TRUE(undoing);
    write_file("w/b.txt", "b");
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch);
    EXPECT_TRUE(exists("w/b.txt"));
    undoing.reset();
    now += WAIT_MS;
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch);
    EXPECT_EQ(look.batch->success_count, 1);
    EXPECT_TRUE(exists("w/文档/b.txt"));
}

TEST_F(FolderWatchTest, AFolderThatIsGoneIsNeitherWrittenNorMadeAndIsWatchedWhenBack) {
    write_file("w/a.txt");
    FolderWatch watch = make_watch();
    watch.look();
    ASSERT_TRUE(QDir().rename(path("w"), path("away")));
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().available);
    EXPECT_FALSE(exists("w"));
    ASSERT_TRUE(QDir().rename(path("away"), path("w")));
    EXPECT_TRUE(watch.look().available);
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_TRUE(exists("w/文档/a.txt"));

    FolderWatch elsewhere = make_watch(path("missing-target"));
    write_file("w/b.txt");
    now += WAIT_MS;
    EXPECT_FALSE(elsewhere.look().available);
    EXPECT_FALSE(exists("missing-target"));
}

TEST_F(FolderWatchTest, OnlyNewFilesLeavesTheFilesPresentAloneForGood) {
    write_file("w/old.txt");
    write_file("w/older.pdf");
    write_file("w/.hidden");
    FolderWatch watch = make_watch();
    EXPECT_EQ(watch.sortable_now(), 2);
    EXPECT_TRUE(watch.leave_present_alone());
    EXPECT_EQ(watch.sortable_now(), 0);
    FolderWatch restarted = make_watch();
    restarted.set_memory(watch.memory());
    write_file("w/new.txt");
    restarted.look();
    now += WAIT_MS;
    ASSERT_TRUE(restarted.look().batch);
    EXPECT_TRUE(exists("w/文档/new.txt"));
    EXPECT_EQ(loose(), QStringList({".hidden", "old.txt", "older.pdf"}));

    // The files, not their names: a new download under a kept name is sorted, and a kept file
    // renamed stays.
    ASSERT_TRUE(QFile::remove(path("w/old.txt")));
    write_file("w/old.txt", "a new download");
    ASSERT_TRUE(QFile::rename(path("w/older.pdf"), path("w/renamed.pdf")));
    restarted.look();
    now += WAIT_MS;
    ASSERT_TRUE(restarted.look().batch);
    EXPECT_EQ(read_file("w/文档/old.txt"), "a new download");
    EXPECT_EQ(loose(), QStringList({".hidden", "renamed.pdf"}));
    EXPECT_EQ(restarted.memory().kept.size(), 1u) << "what is gone is no longer remembered";
}

// What an undo put back stays until it changes, however large the batch; a new file arriving
// with a sorted file's name, size and time (cp -p, curl -R) is a new file and is sorted.
TEST_F(FolderWatchTest, FilesAreKnownByIdentityNotByNameSizeAndTime) {
#ifdef _WIN32
    constexpr int FILES = 300;  // the count matters alike everywhere; Wine's file calls are slow
#else
    constexpr int FILES = 20000;
#endif
    for (int i = 0; i < FILES; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i));
    }
    FolderWatch watch = make_watch();
    watch.look();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_EQ(classifier.history.undo_latest({}, classifier.should_stop()).success_count, FILES);
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch);
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch) << "all of them stay";
    EXPECT_EQ(loose().size(), FILES);

    write_file("w/new/report.pdf", "same bytes");
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1600000000);
    {
        QFile file(path("w/report.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("same bytes");
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    now += WAIT_MS;
    watch.look();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    {
        QFile copy(path("w/new/report.pdf"));  // as cp -p makes it
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(time, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::rename(path("w/new/report.pdf"), path("w/report.pdf")));
    watch.look();
    now += FolderWatch::REWRITE_MIN_WAIT_MS;  // where a batch just took a file, it waits longer
    const FolderWatch::Look look = watch.look();
    ASSERT_TRUE(look.batch) << "a new file under the old name, size and time";
    ASSERT_EQ(look.batch->details.size(), 1);
    EXPECT_EQ(look.batch->details[0].message, "目标位置已有相同文件，已跳过")
        << "taken, and found to be there already";
    now += 10 * WAIT_MS;
    EXPECT_FALSE(watch.look().batch) << "left alone until it changes";
}

#ifndef _WIN32
// A batch that moved files to another file system made copies there, and an undo copies them
// back as new files: they are known by name, size and time while the batch's copy is gone.
TEST_F(FolderWatchTest, WhatAnUndoCopiesBackFromAnotherFileSystemStays) {
    QTemporaryDir other(QStringLiteral("/dev/shm/ordvale-test-XXXXXX"));
    if (!other.isValid()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    FolderWatch watch = make_watch(other.path());
    watch.look();
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_EQ(watch.memory().moved_across.size(), 2u);
    EXPECT_EQ(classifier.history.undo_latest({}, classifier.should_stop()).success_count, 2);
    FolderWatch restarted = make_watch(other.path());
    restarted.set_memory(watch.memory());
    for (int i = 0; i < 2; ++i) {
        now += WAIT_MS;
        EXPECT_FALSE(restarted.look().batch) << "what the undo put back stays";
    }
    EXPECT_EQ(loose(), QStringList({"a.txt", "b.txt"}));
    EXPECT_EQ(restarted.memory().put_back.size(), 2u);
    EXPECT_TRUE(restarted.memory().moved_across.empty());
}
#endif

// A watch list written before files were known by identity: its names are found once.
TEST_F(FolderWatchTest, WhatAnOlderListRememberedByNameIsFoundByIdentity) {
    write_file("w/kept.txt", "k");
    write_file("w/back.txt", "b");
    FolderWatch watch = make_watch();
    WatchMemory older;
    older.old_kept_names = {"kept.txt"};
    for (const FileItem& item : classifier.list(path("w"), false)) {
        if (item.name == "back.txt") {
            older.old_put_back = {{item.name, item.size, item.mtime_ns}};
        }
    }
    watch.set_memory(older);
    EXPECT_EQ(watch.sortable_now(), 0);
    ASSERT_TRUE(QFile::rename(path("w/kept.txt"), path("w/kept-renamed.txt")));
    watch.look();
    now += WAIT_MS;
    EXPECT_FALSE(watch.look().batch) << "kept by identity once found by name";
    EXPECT_EQ(loose(), QStringList({"back.txt", "kept-renamed.txt"}));
    EXPECT_TRUE(watch.memory().old_kept_names.isEmpty());
}

TEST_F(FolderWatchTest, TheRulesAtEachLookDecideAndATargetFolderIsUsed) {
    mkdir("t");
    write_file("w/a.qqq");
    FolderWatch watch = make_watch(path("t"));
    watch.look();
    EXPECT_TRUE(classifier.rules.add_custom_rule(".qqq", "新"));
    now += WAIT_MS;
    ASSERT_TRUE(watch.look().batch);
    EXPECT_TRUE(exists("t/新/a.qqq"));
}

}  // namespace
