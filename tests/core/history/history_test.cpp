// The journal of sorting runs and their undo: whatever another program did since, and however
// the run ended.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <random>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/fs/file_ops.h"
#include "core/history/history.h"
#include "core/history/run_journal.h"
#include "core/sort/sorter.h"
#include "support/child_process.h"
#include "support/engine.h"
#include "support/fs_hooks.h"
#include "support/temp_dir.h"

namespace {

class HistoryTest : public TempDirTest {
  protected:
    int journal_count() const {
        return QDir(history_folder()).entryList({"run-*.jsonl"}, QDir::Files).size();
    }

    int counter = 0;
    QByteArray unique_content() { return QByteArray::number(++counter) + "-content"; }
};

QString random_name(std::mt19937& rng) {
    static const QStringList stems = {"a", "照片", "报告 终", "x y", "数据"};
    static const QStringList exts = {".jpg", ".JPG", ".txt", ".mp3", ".tar.gz", "", ".zip"};
    return stems[rng() % stems.size()] + exts[rng() % exts.size()];
}

// A run, then random changes by another program, then undo: every file the run touched and
// nobody changed is back (move) or its copy gone (copy); nothing else is touched or replaced.
TEST_F(HistoryTest, UndoPutsBackWhatNobodyChangedAndNothingElse) {
    std::mt19937 rng(1216);
    for (int round = 0; round < 30; ++round) {
        QDir(path("w")).removeRecursively();
        const bool move = rng() % 2 == 0;
        const int count = 5 + static_cast<int>(rng() % 15);
        for (int i = 0; i < count; ++i) {
            const QString sub = rng() % 3 == 0 ? QStringLiteral("sub/") : QString();
            write_file("w/src/" + sub + random_name(rng), unique_content());
        }
        for (int i = 0; i < 4; ++i) {  // targets that stand before the run
            write_file("w/src/" + QStringList{"图片", "文档", "其他文件"}[rng() % 3] + "/" +
                           random_name(rng),
                       unique_content());
        }
        TestEngine classifier;
        const QList<FileItem> files = classifier.list(path("w/src"), true);
        const QHash<QString, QByteArray> before = snapshot();
        const ClassificationResult run = classifier.run(
            files, {path("w/src")}, RunOptions{move ? SortMode::move : SortMode::copy});
        ASSERT_EQ(run.fail_count, 0);  // files already in 其他文件 are skipped
        const QHash<QString, QByteArray> after_run = snapshot();

        // Another program: edits, removals, new files at original paths, a folder removed.
        QSet<QString> changed;  // placed files that must stay as they are now
        QHash<QString, QByteArray> newcomers;
        const QStringList placed = QStringList(after_run.keys());
        for (const QString& file : placed) {
            if (before.contains(file) && (!move || before.value(file) == after_run.value(file))) {
                continue;  // there before the run
            }
            switch (rng() % 8) {
                case 0:
                    write_file(file, "edited by another program");
                    changed.insert(file);
                    break;
                case 1:
                    QFile::remove(path(file));
                    break;
                default:
                    break;
            }
        }
        if (move) {
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!after_run.contains(it.key()) && rng() % 6 == 0) {
                    const QByteArray content = "newcomer " + unique_content();
                    write_file(it.key(), content);
                    newcomers.insert(it.key(), content);
                }
            }
        }
        const QHash<QString, QByteArray> before_undo = snapshot();

        TestEngine fresh;  // as after a restart
        ASSERT_TRUE(fresh.history.latest_run().has_value());
        const ClassificationResult undo = fresh.history.undo_latest({}, fresh.should_stop());
        const QHash<QString, QByteArray> after_undo = snapshot();

        EXPECT_EQ(undo.success_count + undo.fail_count + undo.skipped_count, undo.details.size());
        EXPECT_EQ(undo.fail_count, 0);
        for (auto it = newcomers.cbegin(); it != newcomers.cend(); ++it) {
            EXPECT_EQ(after_undo.value(it.key()), it.value())
                << "replaced: " << it.key().toStdString();
        }
        for (const QString& file : changed) {
            EXPECT_EQ(after_undo.value(file), "edited by another program") << file.toStdString();
        }
        // What the run left alone and nobody changed is still there; what it placed and nobody
        // touched is gone from its target and (move) back at its source.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (after_run.value(it.key()) == it.value() && before_undo.contains(it.key()) &&
                !newcomers.contains(it.key())) {
                EXPECT_EQ(after_undo.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        for (const QString& file : placed) {
            const bool run_placed =
                !before.contains(file) || (move && before.value(file) != after_run.value(file));
            if (!run_placed || changed.contains(file) || !before_undo.contains(file)) {
                continue;
            }
            const QByteArray content = after_run.value(file);
            const QString source = before.key(content);
            if (!move) {
                EXPECT_FALSE(after_undo.contains(file)) << "copy kept: " << file.toStdString();
            } else if (newcomers.contains(source)) {
                EXPECT_EQ(after_undo.value(file), content) << "stays: " << file.toStdString();
            } else {
                EXPECT_FALSE(after_undo.contains(file)) << file.toStdString() << " round " << round;
                EXPECT_EQ(after_undo.value(source), content) << source.toStdString();
            }
        }
        // No content lost.
        QSet<QByteArray> contents(after_undo.cbegin(), after_undo.cend());
        for (auto it = before_undo.cbegin(); it != before_undo.cend(); ++it) {
            if (move || !after_run.contains(it.key()) || before.contains(it.key())) {
                EXPECT_TRUE(contents.contains(it.value())) << "lost " << it.key().toStdString();
            }
        }
        // Files it could not put back stay for a later undo, and the run reads partly undone.
        const std::optional<RunSummary> left =
            History(fresh.history.location()).run_by_id(run.run_id);
        ASSERT_TRUE(left.has_value());
        if (undo.skipped_count == 0) {
            EXPECT_EQ(left->state, RunState::undone) << "round " << round;
        } else {
            EXPECT_EQ(left->state, RunState::partly_undone) << "round " << round;
            EXPECT_EQ(left->file_count, undo.skipped_count);
        }
    }
}

// Undo takes the most recent run; the next undo the one before; 20 runs are kept.
TEST_F(HistoryTest, RunsAreUndoneNewestFirstAndTwentyKept) {
    TestEngine classifier;
    for (int i = 0; i < 23; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i), unique_content());
        classifier.run(classifier.list(path("w")), {path("w")}, RunOptions{SortMode::move});
    }
    EXPECT_EQ(journal_count(), 20);
    const std::optional<RunSummary> last = classifier.history.latest_run();
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->move);
    EXPECT_EQ(last->file_count, 1);
    EXPECT_EQ(last->target_dir, path("w"));
    EXPECT_EQ(classifier.history.undo_latest({}, {}).success_count, 1);
    EXPECT_TRUE(exists("w/f22.txt"));
    EXPECT_EQ(classifier.history.undo_latest({}, {}).success_count, 1);
    EXPECT_TRUE(exists("w/f21.txt"));
    EXPECT_FALSE(exists("w/f20.txt"));
    EXPECT_EQ(journal_count(), 18);
}

// Watched folders' runs are kept apart from the window's and the command line's: many small
// batches never push a large run out. A run that placed nothing keeps no journal.
TEST_F(HistoryTest, WatchRunsAreKeptApartAndRunsWithoutFilesAreNotKept) {
    History history(history_folder());
    QDateTime now = QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate);
    history.set_clock([&] { return now; });
    const NativePath w = to_native(path("w"));
    const auto run = [&](RunKind kind, bool placed = true) {
        now = now.addSecs(60);
        Result<std::unique_ptr<RunJournal>> started =
            history.begin_run(RunOptions{SortMode::move}, w, path("w"), kind);
        ASSERT_TRUE(started);
        std::unique_ptr<RunJournal> journal = std::move(*started);
        if (placed) {
            const int entry =
                journal->record_attempt(to_native(path("w/a.txt")), to_native(path("w/b.txt")),
                                        FileIdentity{}, FileOperation::renamed);
            ASSERT_TRUE(journal->commit());
            journal->record_placed(entry, std::nullopt);
        }
        history.end_run(std::move(journal), false);
    };
    const auto kinds = [&] {
        std::map<RunKind, int> counted;
        for (const RunSummary& kept : history.kept_runs()) {
            ++counted[kept.kind];
        }
        return counted;
    };
    run(RunKind::window);
    run(RunKind::window, /*placed=*/false);
    EXPECT_EQ(journal_count(), 1) << "a run that placed nothing is not kept";
    for (int i = 0; i < 60; ++i) {
        run(RunKind::watch);
    }
    EXPECT_EQ(kinds(), (std::map<RunKind, int>{{RunKind::window, 1}, {RunKind::watch, 50}}));
    now = now.addDays(History::KEPT_WATCH_DAYS);
    run(RunKind::watch);
    EXPECT_EQ(kinds(), (std::map<RunKind, int>{{RunKind::window, 1}, {RunKind::watch, 1}}))
        << "watch runs older than a week go";
    for (int i = 0; i < History::KEPT_RUNS; ++i) {
        run(RunKind::command_line);
    }
    EXPECT_EQ(kinds(), (std::map<RunKind, int>{{RunKind::command_line, 20}, {RunKind::watch, 1}}));
    // Neither a run that placed nothing nor a watched folder's batch takes a manual run's room.
    run(RunKind::window, /*placed=*/false);
    run(RunKind::watch);
    EXPECT_EQ(kinds(), (std::map<RunKind, int>{{RunKind::command_line, 20}, {RunKind::watch, 2}}));
    EXPECT_EQ(run_kind_text(RunKind::window) + run_kind_text(RunKind::watch) +
                  run_kind_text(RunKind::command_line),
              "手动自动命令行");
}

// The reasons of what cannot be undone, for both modes.
TEST_F(HistoryTest, WhatCannotBeUndoneIsSkippedWithItsReason) {
    for (const char* name : {"gone.txt", "edited.txt", "taken.txt", "kept.txt", "set_back.txt"}) {
        write_file(QStringLiteral("m/") + name, name);
    }
    TestEngine classifier;
    classifier.run(classifier.list(path("m")), {path("m")}, RunOptions{SortMode::move});
    QFile::remove(path("m/文档/gone.txt"));
    write_file("m/文档/edited.txt", "changed");
    // Grown, then given its old time back, as touch -d, rsync -t, unzip and cp -p do.
    {
        const QDateTime placed = QFileInfo(path("m/文档/set_back.txt")).lastModified();
        write_file("m/文档/set_back.txt", "set_back.txt and 29 more bytes");
        QFile file(path("m/文档/set_back.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(placed, QFileDevice::FileModificationTime));
    }
    write_file("m/taken.txt", "someone else");
    const ClassificationResult undo = classifier.history.undo_latest({}, {});
    QHash<QString, QString> reasons;
    for (const DetailEntry& detail : undo.details) {
        reasons.insert(detail.file, detail.status + ":" + detail.message);
    }
    EXPECT_EQ(reasons.value("gone.txt"), "skipped:文件已不在整理后的位置");
    EXPECT_EQ(reasons.value("edited.txt"), "skipped:文件在整理后已被修改，未撤销");
    EXPECT_EQ(reasons.value("set_back.txt"), "skipped:文件在整理后已被修改，未撤销");
    EXPECT_FALSE(exists("m/set_back.txt"));
    EXPECT_EQ(read_file("m/文档/set_back.txt"), "set_back.txt and 29 more bytes");
    EXPECT_EQ(reasons.value("taken.txt"), "skipped:原位置已有文件，未覆盖");
    EXPECT_EQ(reasons.value("kept.txt"), "success:");
    EXPECT_EQ(read_file("m/taken.txt"), "someone else");
    EXPECT_EQ(read_file("m/文档/taken.txt"), "taken.txt");
    EXPECT_EQ(read_file("m/kept.txt"), "kept.txt");

    write_file("c/a.txt", "a");
    write_file("c/b.txt", "b");
    classifier.run(classifier.list(path("c")), {path("c")}, copying());
    QFile::remove(path("c/b.txt"));
    const ClassificationResult copies = classifier.history.undo_latest({}, {});
    EXPECT_EQ(copies.success_count, 1);
    EXPECT_EQ(copies.skipped_count, 1);
    EXPECT_FALSE(exists("c/文档/a.txt"));
    EXPECT_EQ(read_file("c/文档/b.txt"), "b") << "the copy stays when its source is gone";
    EXPECT_EQ(read_file("c/a.txt"), "a");
}

// Category folders the run made go when empty; folders that were there stay.
TEST_F(HistoryTest, EmptyCategoryFoldersTheRunMadeAreRemoved) {
    write_file("w/a.jpg");
    write_file("w/b.txt");
    mkdir("w/文档");
    TestEngine classifier;
    classifier.run(classifier.list(path("w")), {path("w")}, RunOptions{SortMode::move});
    classifier.history.undo_latest({}, {});
    EXPECT_FALSE(exists("w/图片"));
    EXPECT_TRUE(exists("w/文档"));
}

// A run whose journal cannot be started touches nothing and says why (an undo could never reach
// what it moved); a journal that cannot be read is passed over.
TEST_F(HistoryTest, UnwritableOrUnreadableHistory) {
    write_file("w/a.txt");
    write_file("blocked", "a file where the history folder should be");
    TestEngine blocked(path("blocked"));
    for (const SortMode mode : {SortMode::move, SortMode::copy}) {
        const ClassificationResult run =
            blocked.run(blocked.list(path("w"), false), {path("w")}, RunOptions{mode});
        EXPECT_EQ(run.success_count + run.fail_count + run.skipped_count, 0);
        EXPECT_TRUE(run.details.isEmpty());
        ASSERT_TRUE(run.failure);
        EXPECT_EQ(run.failure->code, FailureCode::not_recorded);
        EXPECT_TRUE(run.failure->arguments.value(0).startsWith("无法创建记录文件夹"))
            << run.failure->text.toStdString();
        EXPECT_EQ(read_file("w/a.txt"), "x");
        EXPECT_FALSE(exists("w/文档"));
    }
    EXPECT_FALSE(blocked.history.latest_run().has_value());

#ifndef _WIN32
    // A folder that stands but takes no file (root writes past a mode, not into /proc).
    QDir().mkpath(path("read-only"));
    QFile::setPermissions(path("read-only"), QFile::ReadOwner | QFile::ExeOwner);
    const QString unwritable = ::geteuid() == 0 ? QStringLiteral("/proc/self") : path("read-only");
    TestEngine refused(unwritable);
    const ClassificationResult run = refused.run(refused.list(path("w"), false), {path("w")});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(
        run.failure->text,
        QStringLiteral("无法记录本次整理，未做任何改动：无法为本次整理编号：记录文件夹 %1 无法写入")
            .arg(unwritable));
    EXPECT_EQ(run.success_count, 0);
    EXPECT_EQ(read_file("w/a.txt"), "x");
    QFile::setPermissions(path("read-only"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif

    TestEngine classifier;
    for (const QByteArray& junk : {QByteArray("not json"), QByteArray("\xff\xfe"), QByteArray(),
                                   QByteArray("{\"kind\":\"run\",\"started\":3}\n")}) {
        QFile file(history_folder() + "/run-99999999-999999999-" + QString::number(qHash(junk)) +
                   ".jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    EXPECT_FALSE(classifier.history.latest_run().has_value());
    EXPECT_EQ(classifier.history.undo_latest({}, classifier.should_stop()).details.size(), 0);
}

// A stopped undo is continued by the next one; files it already put back are not reported again.
TEST_F(HistoryTest, StoppedUndoIsContinued) {
    for (int i = 0; i < 6; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i), unique_content());
    }
    TestEngine classifier;
    classifier.run(classifier.list(path("w"), false), {path("w")}, copying());
    const ClassificationResult first = classifier.history.undo_latest(
        [&](int current, int, const QString&) {
            if (current == 2) {
                classifier.stop.request_stop();
            }
        },
        classifier.should_stop());
    EXPECT_TRUE(first.stopped);
    EXPECT_EQ(first.success_count, 2);
    ASSERT_TRUE(classifier.history.latest_run().has_value());
    classifier.stop = std::stop_source();  // the next undo is a job of its own
    const ClassificationResult rest = classifier.history.undo_latest({}, classifier.should_stop());
    EXPECT_EQ(rest.success_count, 4);
    EXPECT_EQ(rest.details.size(), 4);
    EXPECT_FALSE(exists("w/文档"));
}

// Names that are no UTF-8 go back exactly.
TEST_F(HistoryTest, ByteNamesAreRestoredExactly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16 and have no byte form";
#else
    const std::string folder = mkdir("w").toStdString();
    const std::string names[] = {"a\xff.txt", "a\xfe.txt"};
    for (const std::string& name : names) {
        QFile file(QString::fromStdString(folder + "/x"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.c_str());
        file.close();
        ASSERT_EQ(::rename((folder + "/x").c_str(), (folder + "/" + name).c_str()), 0);
    }
    TestEngine classifier;
    EXPECT_EQ(classifier.run(classifier.list(path("w")), {path("w")}, RunOptions{SortMode::move})
                  .success_count,
              2);
    EXPECT_EQ(classifier.history.undo_latest({}, {}).success_count, 2);
    for (const std::string& name : names) {
        EXPECT_EQ(::access((folder + "/" + name).c_str(), F_OK), 0) << name;
    }
#endif
}

// Sorts root/w/sub into root/w and kills its process after kill_after files (0: before the run).
void sort_until_killed(const QString& root, const QString& history, bool move, int kill_after) {
    TestEngine classifier(history);
    const QList<FileItem> files = classifier.list(root + "/w/sub");
    if (kill_after == 0) {
        kill_this_process();
    }
    classifier.run(files, {root + "/w"}, RunOptions{move ? SortMode::move : SortMode::copy},
                   [&](int current, int, const QString&) {
                       if (current == kill_after) {
                           kill_this_process();
                       }
                   });
}

// The child's side of KilledRunIsUndoneToTheTreeBefore where no process can be forked.
TEST(HistoryChild, SortsUntilKilled) {
    const QString root = qEnvironmentVariable("ORDVALE_KILL_ROOT");
    if (root.isEmpty()) {
        GTEST_SKIP() << "runs only as the child process of KilledRunIsUndoneToTheTreeBefore";
    }
    sort_until_killed(root, qEnvironmentVariable("ORDVALE_KILL_HISTORY"),
                      qEnvironmentVariable("ORDVALE_KILL_MODE") == "move",
                      qEnvironmentVariableIntValue("ORDVALE_KILL_AFTER"));
}

// Runs the sort in a child process; true when the child was killed.
bool killed_child(const QString& root, const QString& history, bool move, int kill_after) {
    return killed_in_child([&] { sort_until_killed(root, history, move, kill_after); },
                           "HistoryChild.SortsUntilKilled",
                           {{"ORDVALE_KILL_ROOT", root},
                            {"ORDVALE_KILL_HISTORY", history},
                            {"ORDVALE_KILL_MODE", move ? "move" : "copy"},
                            {"ORDVALE_KILL_AFTER", QString::number(kill_after)}});
}

// Killed at several points, then undone by a fresh engine: the tree is what it was before.
TEST_F(HistoryTest, KilledRunIsUndoneToTheTreeBefore) {
    for (const int kill_after : {0, 1, 7, 19}) {
        QDir(path("w")).removeRecursively();
        for (int i = 0; i < 20; ++i) {
            write_file(
                QStringLiteral("w/sub/f%1.%2").arg(i).arg(QStringList{"txt", "jpg", "mp3"}[i % 3]),
                unique_content());
        }
        write_file("w/文档/f0.txt", "stood there before");
        const QHash<QString, QByteArray> before = snapshot();
        for (const bool move : {true, false}) {
            ASSERT_TRUE(killed_child(root(), history_folder(), move, kill_after));
            TestEngine fresh;
            if (kill_after > 0) {
                ASSERT_TRUE(fresh.history.latest_run().has_value()) << kill_after;
                const ClassificationResult undo = fresh.history.undo_latest({}, {});
                EXPECT_EQ(undo.fail_count + undo.skipped_count, 0) << kill_after;
            }
            EXPECT_EQ(snapshot(), before)
                << "killed after " << kill_after << (move ? " move" : " copy");
        }
    }
}

// Undo, from another engine, while a run is in progress (called from inside it): the run is
// left alone and the run before it is undone; once finished, the run is undone in turn.
TEST_F(HistoryTest, RunInProgressIsNeverUndone) {
    write_file("old/a.txt", "old");
    for (int i = 0; i < 5; ++i) {
        write_file(QStringLiteral("w/f%1.txt").arg(i), unique_content());
    }
    const QHash<QString, QByteArray> before = snapshot();
    TestEngine classifier;
    ASSERT_EQ(
        classifier.run(classifier.list(path("old")), {path("old")}, RunOptions{SortMode::move})
            .success_count,
        1);
    std::optional<RunSummary> seen;
    ClassificationResult undone_meanwhile{0, 0, 0, 0, {}};
    const ClassificationResult run =
        classifier.run(classifier.list(path("w")), {path("w")}, RunOptions{SortMode::move},
                       [&](int current, int, const QString&) {
                           if (current == 3) {
                               TestEngine other;
                               seen = other.history.latest_run();
                               undone_meanwhile = other.history.undo_latest({}, {});
                           }
                       });
    EXPECT_EQ(run.success_count, 5);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->target_dir, path("old"));
    EXPECT_EQ(undone_meanwhile.success_count, 1);
    EXPECT_EQ(read_file("old/a.txt"), "old");
    EXPECT_EQ(TestEngine().history.undo_latest({}, TestEngine().should_stop()).success_count, 5);
    EXPECT_EQ(snapshot(), before);
}

// Runs are ordered by what happened, not by the wall clock: a time-zone change between two runs
// does not change which one undo takes.
TEST_F(HistoryTest, RunsAreOrderedByUtcTime) {
    const QByteArray zone = qgetenv("TZ");
    const auto set_zone = [](const char* name) {
        qputenv("TZ", name);
#ifndef _WIN32
        ::tzset();
#endif
    };
    write_file("east/a.txt", "east");
    write_file("west/b.txt", "west");
    set_zone("Asia/Shanghai");
    TestEngine classifier;
    classifier.run(classifier.list(path("east")), {path("east")}, RunOptions{SortMode::move});
    set_zone("America/Los_Angeles");  // the wall clock jumps back sixteen hours
    classifier.run(classifier.list(path("west")), {path("west")}, RunOptions{SortMode::move});
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
#ifndef _WIN32
    ::tzset();
#endif
    ASSERT_TRUE(classifier.history.latest_run().has_value());
    EXPECT_EQ(classifier.history.latest_run()->target_dir, path("west"));
    EXPECT_EQ(classifier.history.undo_latest({}, {}).success_count, 1);
    EXPECT_EQ(read_file("west/b.txt"), "west");
    EXPECT_FALSE(exists("east/a.txt"));
}

// Two runs started in the same millisecond each get a journal of their own; neither harms the
// other's. And a clock set back never puts a new run before an older one.
TEST_F(HistoryTest, RunsInTheSameMillisecondGetJournalsOfTheirOwn) {
    const QDateTime fixed = QDateTime::currentDateTimeUtc();
    History first(history_folder());
    History second(history_folder());
    first.set_clock([&] { return fixed; });
    second.set_clock([&] { return fixed.addSecs(-3600); });
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    const NativePath w = to_native(path("w"));
    Result<std::unique_ptr<RunJournal>> first_started =
        first.begin_run(RunOptions{SortMode::move}, w, path("w"));
    Result<std::unique_ptr<RunJournal>> second_started =
        second.begin_run(RunOptions{SortMode::move}, w, path("w"));
    ASSERT_TRUE(first_started && second_started);
    std::unique_ptr<RunJournal> one = std::move(*first_started);
    std::unique_ptr<RunJournal> two = std::move(*second_started);
    const auto place = [&](RunJournal& journal, const char* name) {
        const NativePath from = to_native(path(QStringLiteral("w/") + name));
        const NativePath to = to_native(path(QStringLiteral("w/文档/") + name));
        const int entry =
            journal.record_attempt(from, to, *file_identity(from), FileOperation::moved);
        ASSERT_TRUE(journal.commit());
        mkdir("w/文档");
        ASSERT_EQ(move_file_no_replace(from, to).status, PlaceStatus::done);
        journal.record_placed(entry, std::nullopt);
        journal.finish(false);
    };
    place(*one, "a.txt");
    place(*two, "b.txt");
    one.reset();
    two.reset();
    EXPECT_EQ(journal_count(), 2);
    EXPECT_EQ(
        TestEngine().history.undo_latest({}, TestEngine().should_stop()).details.value(0).file,
        "b.txt");
    EXPECT_EQ(
        TestEngine().history.undo_latest({}, TestEngine().should_stop()).details.value(0).file,
        "a.txt");
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_EQ(read_file("w/b.txt"), "b");
}

#ifndef _WIN32

// A pipe a child process waits on, and one it reports on.
struct Gate {
    int ready[2];
    int go[2];
    Gate() {
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
    }
    ~Gate() {
        for (int fd : {ready[0], ready[1], go[0], go[1]}) {
            ::close(fd);
        }
    }
    void wait_in_child() {
        char byte = 'r';
        EXPECT_EQ(::write(ready[1], &byte, 1), 1);
        EXPECT_EQ(::read(go[0], &byte, 1), 1);
    }
    void wait_for_child() {
        char byte;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    }
    void open() {
        const char byte = 'g';
        EXPECT_EQ(::write(go[1], &byte, 1), 1);
    }
};

// Sorts a folder into itself in a child process; pauses at the pause-th file (when a gate is
// given) or dies there (when kill).
pid_t sort_in_child(const QString& folder, const char* mode, int pause, Gate* gate, bool kill) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        TestEngine classifier;
        classifier.run(classifier.list(folder), {folder}, mode_named(mode),
                       [&](int current, int, const QString&) {
                           if (current != pause) {
                               return;
                           }
                           if (kill) {
                               ::raise(SIGKILL);
                           }
                           if (gate != nullptr) {
                               gate->wait_in_child();
                           }
                       });
        ::_exit(0);
    }
    return child;
}

// The window, the watcher and the command line share one history: a run and an undo at once,
// two runs at once, and the undo of a killed run while another runs.
TEST_F(HistoryTest, SeveralProcessesShareOneHistory) {
    for (const char* folder : {"a", "b", "c"}) {
        for (int i = 0; i < 40; ++i) {
            write_file(QStringLiteral("w/%1/f%2.%3").arg(folder).arg(i).arg(i % 2 ? "txt" : "jpg"),
                       unique_content());
        }
    }
    const QHash<QString, QByteArray> before = snapshot();

    // A run in another process, paused in its middle, and an undo here: the run before it goes.
    TestEngine here;
    ASSERT_EQ(here.run(here.list(path("w/a")), {path("w/a")}, copying()).success_count, 40);
    Gate gate;
    const pid_t running = sort_in_child(path("w/b"), "move", 20, &gate, false);
    gate.wait_for_child();
    ASSERT_TRUE(here.history.latest_run().has_value());
    EXPECT_EQ(here.history.latest_run()->target_dir, path("w/a"));
    EXPECT_EQ(here.history.undo_latest({}, {}).success_count, 40);
    EXPECT_FALSE(here.history.latest_run().has_value()) << "the running run is not offered";
    EXPECT_EQ(here.history.undo_latest({}, {}).details.size(), 0);

    // Another run is killed meanwhile: its undo happens while the first still runs.
    const pid_t killed = sort_in_child(path("w/c"), "move", 25, nullptr, true);
    ::waitpid(killed, nullptr, 0);
    const ClassificationResult killed_undo = here.history.undo_latest({}, {});
    EXPECT_EQ(killed_undo.success_count, 25);
    EXPECT_EQ(killed_undo.fail_count + killed_undo.skipped_count, 0);

    gate.open();
    int status = 0;
    ::waitpid(running, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(here.history.undo_latest({}, {}).success_count, 40);
    EXPECT_EQ(snapshot(), before);

    // Two runs at once, then two undos.
    const pid_t one = sort_in_child(path("w/a"), "move", -1, nullptr, false);
    const pid_t two = sort_in_child(path("w/b"), "copy", -1, nullptr, false);
    ::waitpid(one, nullptr, 0);
    ::waitpid(two, nullptr, 0);
    EXPECT_EQ(here.history.undo_latest({}, {}).success_count, 40);
    EXPECT_EQ(here.history.undo_latest({}, {}).success_count, 40);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(here.history.latest_run().has_value());
}

// Many runs at the same moment from two processes: every run gets a journal, none is cut short
// by the other (a journal cut to nothing under a run's mapping ends it with SIGBUS).
TEST_F(HistoryTest, ProcessesStartingRunsAtOnceNeverShareAJournal) {
    write_file("w/a.txt");
    const NativePath w = to_native(path("w"));
    const QDateTime fixed = QDateTime::currentDateTimeUtc();
    std::fflush(nullptr);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        if (child == 0) {
            History history(history_folder());
            history.set_clock([&] { return fixed; });
            int failures = 0;
            for (int i = 0; i < 30; ++i) {
                Result<std::unique_ptr<RunJournal>> started =
                    history.begin_run(RunOptions{SortMode::move}, w, path("w"));
                if (!started) {
                    ++failures;
                    continue;
                }
                std::unique_ptr<RunJournal> journal = std::move(*started);
                for (int entry = 0; entry < 200; ++entry) {
                    journal->record_attempt(w + "/a.txt", w + "/b.txt", FileIdentity{},
                                            FileOperation::renamed);
                }
                failures += journal->commit() ? 0 : 1;
                journal->finish(false);
            }
            ::_exit(failures);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_GE(journal_count(), 20);
}

// Killed at any moment, a run and then its undo: every round ends with the tree exactly as it
// was, for moves on one file system, moves to another, and copies.
TEST_F(HistoryTest, RunAndUndoKilledAtAnyMomentRestoreTheTree) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    std::mt19937 rng(99);
    for (int round = 0; round < 12; ++round) {
        QDir(path("w")).removeRecursively();
        for (int i = 0; i < 300; ++i) {
            write_file(QStringLiteral("w/sub/f%1.%2").arg(i).arg(i % 2 ? "txt" : "jpg"),
                       unique_content());
        }
        const QHash<QString, QByteArray> before = snapshot();
        const int kind = round % 3;
        const QString target = kind == 1 ? other.path() : path("w");
        const char* mode = kind == 2 ? "copy" : "move";
        // The child dies at a chosen call among those that place, remove or flush a file: any
        // moment between two steps of the work (one past its last lets it finish).
        const auto kill_at_call = [&](const std::function<void()>& work, int most_calls) {
            const int at = 1 + static_cast<int>(rng() % static_cast<unsigned>(most_calls));
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                int calls = 0;
                const auto count = [&calls, at] {
                    if (++calls == at) {
                        fs_hooks::die();
                    }
                    return 0;
                };
                fs_hooks::on_place = [count](const std::string&, const std::string&) {
                    return count();
                };
                fs_hooks::on_unlink = [count](const std::string&) { return count(); };
                fs_hooks::on_fsync = [count](int) { return count(); };
                fs_hooks::on_datasync = [count](int) { return count(); };
                work();
                ::_exit(0);
            }
            ::waitpid(child, nullptr, 0);
        };
        kill_at_call(
            [&] {
                TestEngine classifier;
                classifier.run(classifier.list(path("w/sub")), {target}, mode_named(mode));
            },
            kind == 1 ? 1200 : 700);
        if (round % 2 == 0) {
            kill_at_call([] { TestEngine().history.undo_latest({}, TestEngine().should_stop()); },
                         700);
        }
        for (int undo = 0; undo < 3 && TestEngine().history.latest_run(); ++undo) {
            const ClassificationResult result =
                TestEngine().history.undo_latest({}, TestEngine().should_stop());
            EXPECT_EQ(result.fail_count, 0) << round;
        }
        EXPECT_EQ(snapshot(), before) << "round " << round << " " << mode;
        EXPECT_TRUE(QDir(other.path()).isEmpty()) << "round " << round;
        QDir(other.path()).removeRecursively();
        QDir().mkpath(other.path());
    }
}

#endif  // fork

}  // namespace

namespace {

// Every kept run is listed with its state, newest first; any of them is undone by its journal,
// the others left as they are; a run undone whole stays listed under its retired journal, and a
// run in progress is listed but not undone.
TEST_F(HistoryTest, AnyKeptRunIsListedAndUndoneByItsJournal) {
    TestEngine classifier;
    write_file("one/a.txt", "a");
    classifier.run(classifier.list(path("one"), false), {path("one")});
    for (const char* name : {"b.txt", "c.txt", "d.txt"}) {
        write_file(QStringLiteral("two/") + QString::fromLatin1(name), unique_content());
    }
    classifier.run(classifier.list(path("two"), false), {path("two")});

    std::vector<RunSummary> runs = classifier.history.all_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].source_dir, path("two"));
    EXPECT_EQ(runs[0].placed_count, 3);
    EXPECT_EQ(runs[1].source_dir, path("one"));
    EXPECT_EQ(runs[1].state, RunState::undoable);

    const Result<ClassificationResult> older =
        classifier.history.undo(runs[1].journal, {}, classifier.should_stop());
    ASSERT_TRUE(older) << older.error().toStdString();
    EXPECT_EQ(older->success_count, 1);
    EXPECT_EQ(read_file("one/a.txt"), "a");
    EXPECT_TRUE(exists("two/文档/b.txt")) << "the newer run is left alone";
    EXPECT_FALSE(classifier.history.undo(runs[1].journal, {}, classifier.should_stop()))
        << "nothing left of it to undo";

    // An undo stopped after its first file leaves the run partly undone.
    int seen = 0;
    const Result<ClassificationResult> part = classifier.history.undo(
        runs[0].journal,
        [&](int, int, const QString&) {
            if (++seen == 1) {
                classifier.stop.request_stop();
            }
        },
        classifier.should_stop());
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->stopped);

    runs = classifier.history.all_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].state, RunState::partly_undone);
    EXPECT_EQ(runs[0].file_count, 2);
    EXPECT_EQ(runs[0].placed_count, 3);
    EXPECT_EQ(runs[1].state, RunState::undone);
    EXPECT_EQ(classifier.history.latest_run()->journal, runs[0].journal);
    const Result<std::vector<RunFile>> files = classifier.history.run_files(runs[1].journal);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].state, RunFile::State::undone);
    EXPECT_EQ((*files)[0].source, path("one/a.txt"));

    History history(history_folder());
    Result<std::unique_ptr<RunJournal>> started =
        history.begin_run(RunOptions{SortMode::copy}, to_native(path("one")), path("one"));
    ASSERT_TRUE(started);
    runs = classifier.history.all_runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].state, RunState::in_progress);
    EXPECT_FALSE(classifier.history.undo(runs[0].journal, {}, classifier.should_stop()));
    history.end_run(std::move(*started), false);
}

}  // namespace
