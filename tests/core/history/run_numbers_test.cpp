// Runs known by their number: numbers given once, undos of exactly the run named, later runs
// that moved its files again taken back first, and each file's true outcome in the record.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "core/history/history.h"
#include "support/child_process.h"
#include "support/engine.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/fs_hooks.h"
#endif

namespace {

class RunNumbersTest : public TempDirTest {
  protected:
    // Moves (or copies) every file of a folder into category folders below target.
    int sort(const QString& folder, const QString& target, const char* mode = "move") {
        TestEngine classifier;
        const ClassificationResult result =
            classifier.run(classifier.list(path(folder)), {path(target)}, mode_named(mode));
        EXPECT_EQ(result.fail_count, 0);
        return result.run_id;
    }

    static std::vector<int> ids_newest_first() {
        std::vector<int> ids;
        for (const RunSummary& run : TestEngine().history.all_runs()) {
            ids.push_back(run.id);
        }
        return ids;
    }

    static std::map<QString, RunFile> files_of(int id) {
        std::map<QString, RunFile> by_name;
        const std::optional<RunSummary> run =
            History(TestEngine().history.location()).run_by_id(id);
        if (!run) {
            return by_name;
        }
        const Result<std::vector<RunFile>> files = TestEngine().history.run_files(run->journal);
        for (const RunFile& file : files ? *files : std::vector<RunFile>{}) {
            by_name.emplace(file.source.section('/', -1), file);
        }
        return by_name;
    }

    static RunState state_of(int id) {
        return History(TestEngine().history.location()).run_by_id(id).value_or(RunSummary{}).state;
    }

    // Takes the number out of every journal's first line, as journals from before numbers were.
    void strip_numbers() const {
        const QDir folder(history_folder());
        for (const QString& name : folder.entryList({"*.jsonl"}, QDir::Files)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray first = file.readLine();
            const QByteArray rest = file.readAll();
            file.close();
            nlohmann::ordered_json header = nlohmann::ordered_json::parse(first.toStdString());
            header.erase("id");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(header.dump()) + "\n" + rest);
        }
        QFile::remove(folder.filePath("numbers.json"));
    }

    // Takes the numbers noted in journals out of them, and says numbers.json never noted them:
    // the history as versions that kept those numbers beside the journals alone left it.
    void unnote_numbers() const {
        const QDir folder(history_folder());
        for (const QString& name : folder.entryList({"*.jsonl"}, QDir::Files)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray kept;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.contains("\"kind\":\"number\"")) {
                    kept += line + "\n";
                }
            }
            file.close();
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(kept);
        }
        QFile numbers(folder.filePath("numbers.json"));
        ASSERT_TRUE(numbers.open(QIODevice::ReadOnly));
        nlohmann::ordered_json kept =
            nlohmann::ordered_json::parse(numbers.readAll().toStdString());
        numbers.close();
        kept.erase("in_journals");
        ASSERT_TRUE(numbers.open(QIODevice::WriteOnly | QIODevice::Truncate));
        numbers.write(QByteArray::fromStdString(kept.dump()));
    }
};

// A number stays with its run whatever becomes of numbers.json: lost, or set back by a restored
// backup or a sync tool. Journals from before numbers keep the numbers they were given (noted
// in them), and the next number is above every number a kept journal holds.
TEST_F(RunNumbersTest, ANumberStaysWithItsRunWhateverBecomesOfTheCount) {
    const QString numbers = history_folder() + "/numbers.json";
    write_file("w0/f.txt");
    ASSERT_EQ(sort("w0", "t0"), 1);
    const QByteArray backup = read_whole_file(numbers);
    write_file("w1/f.txt");
    ASSERT_EQ(sort("w1", "t1"), 2);
    QFile restored(numbers);  // set back
    ASSERT_TRUE(restored.open(QIODevice::WriteOnly | QIODevice::Truncate));
    restored.write(backup);
    restored.close();
    write_file("w2/f.txt");
    EXPECT_EQ(sort("w2", "t2"), 3) << "not 2 again";
    const std::optional<RunSummary> two = TestEngine().history.run_by_id(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->source_dir, path("w1"));

    strip_numbers();  // three journals of a version before numbers
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{3, 2, 1}));
    write_file("w3/f.txt");
    ASSERT_EQ(sort("w3", "t3"), 4);
    ASSERT_TRUE(QFile::remove(numbers));
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{4, 3, 2, 1})) << "lost: none numbered again";

    unnote_numbers();
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{4, 3, 2, 1}));
    ASSERT_TRUE(QFile::remove(numbers));
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{4, 3, 2, 1}))
        << "numbers kept beside the journals alone are noted in them before they can be lost";
    write_file("w4/f.txt");
    EXPECT_EQ(sort("w4", "t4"), 5);
    EXPECT_EQ(TestEngine().history.run_by_id(2).value_or(RunSummary{}).source_dir, path("w1"));
}

// Every run takes the next number; an undo gives none back; journals from before numbers are
// numbered once, oldest first, and keep their numbers; a lost count starts after the highest.
TEST_F(RunNumbersTest, NumbersAreGivenOnceAndNeverAgain) {
    for (int i = 0; i < 3; ++i) {
        write_file(QStringLiteral("w%1/f.txt").arg(i));
        EXPECT_EQ(sort(QStringLiteral("w%1").arg(i), QStringLiteral("t%1").arg(i)), i + 1);
    }
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{3, 2, 1}));
    ASSERT_TRUE(TestEngine().history.undo_run(3, std::nullopt, {}, TestEngine().should_stop()));
    write_file("w3/f.txt");
    EXPECT_EQ(sort("w3", "t3"), 4) << "the undone run's number is not given again";

    strip_numbers();
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{4, 3, 2, 1})) << "numbered in their order";
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{4, 3, 2, 1})) << "and only once";
    write_file("w4/f.txt");
    EXPECT_EQ(sort("w4", "t4"), 5);
    EXPECT_EQ(ids_newest_first(), (std::vector<int>{5, 4, 3, 2, 1}));

    // The count lost (or damaged): the next number follows the highest a journal keeps.
    QFile numbers(history_folder() + "/numbers.json");
    ASSERT_TRUE(numbers.open(QIODevice::WriteOnly | QIODevice::Truncate));
    numbers.write("{\"next\": -7, \"earlier\": []}");
    numbers.close();
    write_file("w5/f.txt");
    const int next = sort("w5", "t5");
    const std::vector<int> ids = ids_newest_first();
    EXPECT_EQ(ids.front(), next);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), next), 1);
    EXPECT_GT(next, 5) << "after every number given before";
}

// Run 1 moved w → t, run 2 moved what run 1 put in t/文档 on to u. Undoing run 1 alone would
// find nothing where it left it: the undo names run 2 and, allowed, takes it back first.
TEST_F(RunNumbersTest, LaterRunsThatMovedTheFilesAgainAreUndoneFirst) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    write_file("w/c.jpg", "c");
    const QHash<QString, QByteArray> before = snapshot("w");
    ASSERT_EQ(sort("w", "t"), 1);
    ASSERT_EQ(sort("t/文档", "u"), 2);
    write_file("x/d.txt", "d");
    ASSERT_EQ(sort("x", "v"), 3);  // another folder's run: no part of it

    TestEngine classifier;
    const Result<UndoPlan> plan = classifier.history.plan_undo(1);
    ASSERT_TRUE(plan) << plan.error().toStdString();
    ASSERT_EQ(plan->later.size(), 1u);
    EXPECT_EQ(plan->later[0].id, 2);
    EXPECT_EQ(plan->later[0].files, 2);
    EXPECT_EQ(plan->ready, 3) << "the files run 2 moved come back first";
    EXPECT_TRUE(plan->blocked.empty());
    EXPECT_EQ(later_run_text(plan->later[0]), "#2 之后又移动了其中 2 个文件");

    const Result<std::vector<UndoneRun>> refused =
        classifier.history.undo_run(1, std::vector<int>{}, {}, classifier.should_stop());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "#2 之后又移动了其中 2 个文件");
    EXPECT_TRUE(exists("u/文档/a.txt")) << "a refused undo touches nothing";
    EXPECT_EQ(state_of(1), RunState::undoable);

    const Result<std::vector<UndoneRun>> undone =
        classifier.history.undo_run(1, std::vector<int>{2}, {}, classifier.should_stop());
    ASSERT_TRUE(undone) << undone.error().toStdString();
    ASSERT_EQ(undone->size(), 2u);
    EXPECT_EQ((*undone)[0].run.id, 2);
    EXPECT_EQ((*undone)[0].result.success_count, 2);
    EXPECT_EQ((*undone)[1].run.id, 1);
    EXPECT_EQ((*undone)[1].result.success_count, 3);
    EXPECT_EQ(snapshot("w"), before);
    EXPECT_EQ(state_of(1), RunState::undone);
    EXPECT_EQ(state_of(2), RunState::undone);
    EXPECT_EQ(state_of(3), RunState::undoable);

    // The same two runs again, the later one undone on its own first: the earlier one's undo
    // knows the files the program moved on and back for its own.
    ASSERT_EQ(sort("w", "t"), 4);
    ASSERT_EQ(sort("t/文档", "u"), 5);
    ASSERT_TRUE(classifier.history.undo_run(5, std::vector<int>{}, {}, classifier.should_stop()));
    const Result<std::vector<UndoneRun>> earlier =
        classifier.history.undo_run(4, std::vector<int>{}, {}, classifier.should_stop());
    ASSERT_TRUE(earlier) << earlier.error().toStdString();
    EXPECT_EQ(earlier->back().result.success_count, 3);
    EXPECT_EQ(snapshot("w"), before);
}

// A file an undo could not put back is never recorded as undone: it keeps why, the run reads
// partly undone, and a later undo moves only what is again as the run left it.
TEST_F(RunNumbersTest, EachFileKeepsItsTrueOutcome) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    write_file("w/c.txt", "c");
    write_file("w/d.txt", "d");
    ASSERT_EQ(sort("w", "t"), 1);
    ASSERT_TRUE(QFile::remove(path("t/文档/b.txt")));  // gone
    write_file("w/c.txt", "newcomer");                 // original place taken
    write_file("t/文档/d.txt", "edited");              // changed

    TestEngine classifier;
    const Result<UndoPlan> plan = classifier.history.plan_undo(1);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ready, 1);
    std::map<QString, QString> blocked;
    for (const RunFile& file : plan->blocked) {
        blocked.emplace(file.source.section('/', -1), file.reason);
    }
    EXPECT_EQ(blocked, (std::map<QString, QString>{{"b.txt", "文件已不在整理后的位置"},
                                                   {"c.txt", "原位置已有文件，未覆盖"},
                                                   {"d.txt", "文件在整理后已被修改，未撤销"}}));
    EXPECT_TRUE(exists("t/文档/a.txt")) << "counting moves nothing";

    const Result<std::vector<UndoneRun>> first =
        classifier.history.undo_run(1, std::nullopt, {}, classifier.should_stop());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->back().result.success_count, 1);
    EXPECT_EQ(first->back().result.skipped_count, 3);
    EXPECT_EQ(state_of(1), RunState::partly_undone);
    std::map<QString, RunFile> files = files_of(1);
    EXPECT_EQ(files["a.txt"].state, RunFile::State::undone);
    EXPECT_EQ(files["b.txt"].state, RunFile::State::not_undone);
    EXPECT_EQ(files["b.txt"].reason, "文件已不在整理后的位置");
    EXPECT_EQ(files["c.txt"].reason, "原位置已有文件，未覆盖");
    EXPECT_EQ(files["d.txt"].state, RunFile::State::not_undone);

    // The user clears c's original place: a second undo takes c back and leaves b and d.
    ASSERT_TRUE(QFile::remove(path("w/c.txt")));
    const Result<std::vector<UndoneRun>> second =
        classifier.history.undo_run(1, std::nullopt, {}, classifier.should_stop());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->back().result.success_count, 1);
    EXPECT_EQ(read_file("w/c.txt"), "c");
    EXPECT_EQ(read_file("t/文档/d.txt"), "edited");
    EXPECT_EQ(state_of(1), RunState::partly_undone);
    EXPECT_EQ(files_of(1)["c.txt"].state, RunFile::State::undone);
}

// A copy run's undo: deleted copies and kept ones, each with its own words.
TEST_F(RunNumbersTest, CopiesDeletedAndKeptAreToldApart) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    ASSERT_EQ(sort("w", "t", "copy"), 1);
    write_file("w/b.txt", "source edited");
    ASSERT_TRUE(TestEngine().history.undo_run(1, std::nullopt, {}, TestEngine().should_stop()));
    std::map<QString, RunFile> files = files_of(1);
    EXPECT_EQ(files["a.txt"].state, RunFile::State::copy_deleted);
    EXPECT_EQ(files["b.txt"].state, RunFile::State::copy_kept);
    EXPECT_EQ(files["b.txt"].reason, "源文件已修改，保留副本");
    EXPECT_EQ(state_of(1), RunState::partly_undone);
}

// A run named by number that is no longer what the question saw.
TEST_F(RunNumbersTest, AnUndoOfARunThatChangedSaysSoAndDoesNothing) {
    write_file("w/a.txt");
    ASSERT_EQ(sort("w", "t"), 1);
    ASSERT_TRUE(TestEngine().history.undo_run(1, std::nullopt, {}, TestEngine().should_stop()));
    const Result<std::vector<UndoneRun>> again =
        TestEngine().history.undo_run(1, std::nullopt, {}, TestEngine().should_stop());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "#1 已被撤销");
    EXPECT_EQ(TestEngine().history.plan_undo(7).error(), "找不到整理 #7");

    // The newest run still going: an undo by number says so; one of "the newest" takes none.
    write_file("x/a.txt");
    write_file("x/b.txt");
    std::optional<QString> while_running;
    std::optional<QString> newest_while_running;
    TestEngine classifier;
    classifier.run(classifier.list(path("x")), {path("x")}, RunOptions{SortMode::move},
                   [&](int current, int, const QString&) {
                       if (current == 1) {
                           while_running =
                               TestEngine()
                                   .history
                                   .undo_run(2, std::nullopt, {}, TestEngine().should_stop())
                                   .error();
                           History history(TestEngine().history.location());
                           newest_while_running = history.newest_run().error();
                       }
                   });
    EXPECT_EQ(while_running, "#2 尚未完成");
    EXPECT_EQ(newest_while_running, "最新的整理 #2 正在进行，未撤销任何整理");
}

// What the question counts is what the undo does, the later runs' undos taken first: run 2 moved
// all three files of run 1 on; then a new file took one of run 1's places and one of run 2's
// files was edited. Only the untouched one comes back.
TEST_F(RunNumbersTest, TheCountOfAnUndoWithLaterRunsIsWhatItDoes) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    write_file("w/c.txt", "c");
    ASSERT_EQ(sort("w", "t"), 1);
    ASSERT_EQ(sort("t/文档", "u"), 2);
    write_file("t/文档/b.txt", "a newcomer at run 1's place");
    write_file("u/文档/c.txt", "edited after run 2");

    TestEngine classifier;
    const Result<UndoPlan> plan = classifier.history.plan_undo(1);
    ASSERT_TRUE(plan) << plan.error().toStdString();
    ASSERT_EQ(plan->later.size(), 1u);
    std::map<QString, QString> blocked;
    for (const RunFile& file : plan->blocked) {
        blocked.emplace(file.source.section('/', -1), file.reason);
    }
    const std::map<QString, QString> expected = {{"b.txt", "文件在整理后已被修改，未撤销"},
                                                 {"c.txt", "文件已不在整理后的位置"}};
    EXPECT_EQ(plan->ready, 1);
    EXPECT_EQ(blocked, expected);
    EXPECT_EQ(undo_count_text(*plan), "1 个文件将移回原位置，2 个无法撤销");
    EXPECT_EQ(undo_first_text(plan->later[0]),
              "#2 之后又移动了其中 3 个文件，将先撤销 #2（1 个文件将移回原位置，2 个无法撤销）");

    const Result<std::vector<UndoneRun>> undone =
        classifier.history.undo_run(1, std::vector<int>{2}, {}, classifier.should_stop());
    ASSERT_TRUE(undone) << undone.error().toStdString();
    ASSERT_EQ(undone->size(), 2u);
    EXPECT_EQ(undone->front().result.success_count, plan->later[0].ready);
    EXPECT_EQ(undone->front().result.skipped_count, plan->later[0].blocked);
    const ClassificationResult& own = undone->back().result;
    EXPECT_EQ(own.success_count, plan->ready);
    std::map<QString, QString> left;
    for (const DetailEntry& detail : own.details) {
        if (!detail.message.isEmpty()) {
            left.emplace(detail.file, detail.message);
        }
    }
    EXPECT_EQ(left, expected);
    EXPECT_EQ(read_file("w/a.txt"), "a");
    EXPECT_EQ(read_file("t/文档/b.txt"), "a newcomer at run 1's place");
    EXPECT_EQ(read_file("u/文档/b.txt"), "b");
    EXPECT_EQ(read_file("u/文档/c.txt"), "edited after run 2");
}

// A copy run's copies moved on by a later run come back with it and are deleted: moved by the
// program, they are no copies the user changed.
TEST_F(RunNumbersTest, CopiesALaterRunMovedOnAreDeletedWithIt) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    const QHash<QString, QByteArray> before = snapshot("w");
    ASSERT_EQ(sort("w", "t", "copy"), 1);
    ASSERT_EQ(sort("t/文档", "u"), 2);
    TestEngine classifier;
    const Result<UndoPlan> plan = classifier.history.plan_undo(1);
    ASSERT_TRUE(plan) << plan.error().toStdString();
    EXPECT_EQ(undo_count_text(*plan), "2 个副本将被删除");
    const Result<std::vector<UndoneRun>> undone =
        classifier.history.undo_run(1, std::vector<int>{2}, {}, classifier.should_stop());
    ASSERT_TRUE(undone) << undone.error().toStdString();
    EXPECT_EQ(undone->back().result.success_count, 2);
    EXPECT_EQ(undone->back().result.skipped_count, 0);
    EXPECT_EQ(snapshot("w"), before);
    EXPECT_FALSE(exists("t/文档/a.txt"));
    EXPECT_FALSE(exists("u/文档/a.txt"));
    EXPECT_EQ(state_of(1), RunState::undone);
}

// Run 1 sorted a file, the user put it back by hand, and a later run sorted it to the same place
// (moved or copied): that run is a later run of the file. The undo names it, takes it back
// first when allowed, and the file ends where it was before both.
TEST_F(RunNumbersTest, ALaterRunThatPlacedAFileWhereTheRunHadIsUndoneFirst) {
    for (const char* mode : {"move", "copy"}) {
        SCOPED_TRACE(mode);
        QDir(path("w")).removeRecursively();
        QDir(path("t")).removeRecursively();
        QDir(history_folder()).removeRecursively();
        write_file("w/p1.jpg", "photo");
        const QHash<QString, QByteArray> before = snapshot("w");
        ASSERT_EQ(sort("w", "t"), 1);
        ASSERT_TRUE(QFile::rename(path("t/图片/p1.jpg"), path("w/p1.jpg")));
        ASSERT_EQ(sort("w", "t", mode), 2);

        TestEngine classifier;
        const Result<std::vector<UndoneRun>> refused =
            classifier.history.undo_run(1, std::vector<int>{}, {}, classifier.should_stop());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "#2 之后又移动了其中 1 个文件");
        const Result<UndoPlan> plan = classifier.history.plan_undo(1);
        ASSERT_TRUE(plan) << plan.error().toStdString();
        ASSERT_EQ(plan->later.size(), 1u);
        EXPECT_EQ(plan->later[0].id, 2);
        EXPECT_EQ(undo_count_text(*plan), "1 个文件将移回原位置");

        const Result<std::vector<UndoneRun>> undone =
            classifier.history.undo_run(1, std::vector<int>{2}, {}, classifier.should_stop());
        ASSERT_TRUE(undone) << undone.error().toStdString();
        for (const UndoneRun& run : *undone) {
            EXPECT_EQ(run.result.skipped_count + run.result.fail_count, 0) << run.run.id;
        }
        EXPECT_EQ(snapshot("w"), before);
        EXPECT_FALSE(exists("t/图片/p1.jpg"));
        EXPECT_EQ(state_of(1), RunState::undone);
        EXPECT_EQ(state_of(2), RunState::undone);
    }
}

// A later run still going from or into the folders of run 1's files may move them: run 1's
// undo waits for it ("#2 尚未完成") and touches nothing; a run elsewhere is no hindrance.
TEST_F(RunNumbersTest, AnUndoWhoseLaterRunIsInProgressRefuses) {
    write_file("w/a.txt", "a");
    write_file("w/b.txt", "b");
    write_file("x/c.txt", "c");
    ASSERT_EQ(sort("w", "t"), 1);
    std::optional<QString> planned;
    std::optional<QString> undone;
    TestEngine classifier;
    classifier.run(
        classifier.list(path("t/文档")), {path("u")}, RunOptions{SortMode::move},
        [&](int current, int, const QString&) {
            if (current == 1) {
                TestEngine here;
                planned = here.history.plan_undo(1).error();
                undone = here.history.undo_run(1, std::nullopt, {}, here.should_stop()).error();
            }
        });
    EXPECT_EQ(planned, "#2 尚未完成");
    EXPECT_EQ(undone, "#2 尚未完成");
    EXPECT_EQ(read_file("u/文档/a.txt"), "a") << "run 2 placed its files unhindered";
    EXPECT_EQ(read_file("u/文档/b.txt"), "b");

    ASSERT_EQ(sort("u/文档", "v"), 3);
    std::optional<bool> elsewhere;
    classifier.run(classifier.list(path("x")), {path("y")}, RunOptions{SortMode::move},
                   [&](int current, int, const QString&) {
                       if (current == 1) {
                           elsewhere = TestEngine().history.plan_undo(3).has_value();
                       }
                   });
    EXPECT_EQ(elsewhere, true) << "a run of other folders";
}

// Where an undo is killed: after its n-th file (both runs counted), or (where calls can be
// interposed) at its n-th rename or link, or at its n-th removal of a file it copied back.
enum class KillAt { file, placing, removal };

// In this process: the undo of run 1 with run 2 in history, killed at the count-th point.
void undo_until_killed(const QString& history, KillAt at, int count) {
    int calls = 0;
    const auto counted = [&] {
        if (++calls == count) {
            kill_this_process();
        }
        return 0;
    };
#ifndef _WIN32
    if (at == KillAt::placing) {
        fs_hooks::on_place = [&](const std::string&, const std::string&) { return counted(); };
    } else if (at == KillAt::removal) {
        fs_hooks::on_unlink = [&](const std::string&) { return counted(); };
    }
#endif
    TestEngine engine(history);
    (void)engine.history.undo_run(
        1, std::vector<int>{2},
        [&](int, int, const QString&) {
            if (at == KillAt::file) {
                counted();
            }
        },
        engine.should_stop());
}

// The child's side of AKilledUndoWithLaterRunsFinishesWhenRunAgain where no process can be
// forked.
TEST(RunNumbersChild, UndoesUntilKilled) {
    const QString history = qEnvironmentVariable("ORDVALE_KILL_UNDO_HISTORY");
    if (history.isEmpty()) {
        GTEST_SKIP() << "runs only as the child process of AKilledUndoWithLaterRunsFinishes…";
    }
    undo_until_killed(history, KillAt::file, qEnvironmentVariableIntValue("ORDVALE_KILL_AFTER"));
}

// Runs the undo in a child process; true when the child was killed. A child of its own on
// Windows kills itself after whole files only.
bool undo_killed(const QString& history, KillAt at, int count) {
#ifdef _WIN32
    if (at != KillAt::file) {
        return false;
    }
#endif
    return killed_in_child(
        [&] { undo_until_killed(history, at, count); }, "RunNumbersChild.UndoesUntilKilled",
        {{"ORDVALE_KILL_UNDO_HISTORY", history}, {"ORDVALE_KILL_AFTER", QString::number(count)}});
}

// An undo of run 1 with run 2 (which moved all its files on, to the same or another file
// system) killed at several points, then the same undo again: every file is back, none called
// changed, and both runs are undone.
TEST_F(RunNumbersTest, AKilledUndoWithLaterRunsFinishesWhenRunAgain) {
    constexpr int FILES = 300;  // the notes of 300 files outgrow any buffer of the journal's
#ifdef _WIN32
    const QString volume = qEnvironmentVariable("ORDVALE_SECOND_VOLUME");
    const bool interposed = false;
#else
    const QString volume = QStringLiteral("/dev/shm");
    const bool interposed = true;
#endif
    std::optional<QTemporaryDir> other_volume;
    if (!volume.isEmpty()) {
        other_volume.emplace(volume + "/ordvale-XXXXXX");
    }
    struct Kill {
        bool other_volume;
        KillAt at;
        int count;
    };
    for (const Kill kill :
         {Kill{false, KillAt::file, 1}, Kill{false, KillAt::file, 100},
          Kill{false, KillAt::file, FILES}, Kill{false, KillAt::file, FILES + 150},
          Kill{true, KillAt::file, 100}, Kill{true, KillAt::file, FILES + 1},
          Kill{false, KillAt::placing, 1}, Kill{false, KillAt::placing, 100},
          Kill{false, KillAt::placing, FILES + 1}, Kill{true, KillAt::removal, 1},
          Kill{true, KillAt::removal, 100}, Kill{true, KillAt::placing, 101}}) {
        if ((kill.at != KillAt::file && !interposed) || (kill.other_volume && !other_volume)) {
            continue;
        }
        SCOPED_TRACE(::testing::Message()
                     << kill.other_volume << " " << static_cast<int>(kill.at) << " " << kill.count);
        const QString later_target = kill.other_volume ? other_volume->path() : path("u");
        for (const QString& folder : {path("w"), path("t"), later_target}) {
            QDir(folder).removeRecursively();
        }
        QDir(history_folder()).removeRecursively();
        for (int i = 0; i < FILES; ++i) {
            write_file(QStringLiteral("w/f%1.txt").arg(i), QByteArray::number(i));
        }
        const QHash<QString, QByteArray> before = snapshot("w");
        ASSERT_EQ(sort("w", "t"), 1);
        TestEngine second;
        ASSERT_EQ(
            second.run(second.list(path("t/文档")), {later_target}, RunOptions{SortMode::move})
                .run_id,
            2);
        ASSERT_TRUE(undo_killed(history_folder(), kill.at, kill.count));

        TestEngine again;
        const Result<UndoPlan> plan = again.history.plan_undo(1);
        ASSERT_TRUE(plan) << plan.error().toStdString();
        EXPECT_TRUE(plan->blocked.empty());
        std::vector<int> later;
        for (const LaterRun& run : plan->later) {
            later.push_back(run.id);
        }
        const Result<std::vector<UndoneRun>> undone =
            again.history.undo_run(1, later, {}, again.should_stop());
        ASSERT_TRUE(undone) << undone.error().toStdString();
        for (const UndoneRun& run : *undone) {
            EXPECT_EQ(run.result.skipped_count + run.result.fail_count, 0) << run.run.id;
        }
        EXPECT_EQ(snapshot("w"), before);
        EXPECT_EQ(state_of(1), RunState::undone);
        EXPECT_EQ(state_of(2), RunState::undone);
        EXPECT_TRUE(QDir(later_target).isEmpty() || !QDir(later_target).exists());
    }
}

}  // namespace
