#include <QDir>

#include <thread>

#include "core/history/history.h"
#include "core/history/journal.h"
#include "core/rules/rule_store.h"
#include "core/sort/sort_session.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

class SortSessionTest : public TempDirTest {};

// Two sessions of one history, each on a worker of its own (the window's pages share the
// history): each run is told its own number, the one its journal keeps.
TEST_F(SortSessionTest, RunsOnTwoThreadsOfOneHistoryEachKnowTheirOwnNumber) {
    for (int i = 0; i < 40; ++i) {
        write_file(QStringLiteral("a/f%1.txt").arg(i));
        write_file(QStringLiteral("b/g%1.txt").arg(i));
    }
    const RuleStore rules(path("rules.json"));
    History history(history_folder());
    const auto sort = [&](const QString& folder, SortResult& result) {
        SortSession session(rules, history, RunKind::window);
        const Scanned scanned = session.scan(path(folder), {}, {});
        result = session.run(scanned.files, SortTarget{path(folder)}, RunOptions{}, {});
    };
    SortResult first{0, 0, 0, 0, {}};
    SortResult second{0, 0, 0, 0, {}};
    std::thread one([&] { sort("a", first); });
    std::thread two([&] { sort("b", second); });
    one.join();
    two.join();
    EXPECT_EQ(first.success_count, 40);
    EXPECT_EQ(second.success_count, 40);
    EXPECT_NE(first.run_id, second.run_id);
    for (const SortResult* result : {&first, &second}) {
        const std::optional<JournalHeader> header = read_journal_header(result->journal);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->id, result->run_id);
    }
}

// A step given a stop already asked for ends before its first file; the next job's stop is new.
TEST_F(SortSessionTest, AStepTakesTheStopOfItsJob) {
    for (int i = 0; i < 5; ++i) {
        write_file(QStringLiteral("d/f%1.txt").arg(i));
    }
    const RuleStore rules(path("rules.json"));
    History history(history_folder());
    SortSession session(rules, history, RunKind::window);
    std::stop_source stopped;
    stopped.request_stop();
    const Scanned listed = session.list(path("d"), false, {});
    ASSERT_EQ(listed.files.size(), 5);
    EXPECT_TRUE(session.scan(path("d"), {}, stopped.get_token()).stopped);
    const SortResult none =
        session.run(listed.files, SortTarget{path("d")}, RunOptions{}, stopped.get_token());
    EXPECT_TRUE(none.stopped);
    EXPECT_EQ(none.success_count, 0);
    EXPECT_EQ(QDir(path("d")).entryList(QDir::Files).size(), 5);
    const SortResult all = session.run(listed.files, SortTarget{path("d")}, RunOptions{},
                                       std::stop_source().get_token());
    EXPECT_EQ(all.success_count, 5);
}

// Why an undo cannot be had, by its kind as well as its words.
TEST_F(SortSessionTest, UndoRefusalsSayTheirKind) {
    write_file("d/a.txt");
    const RuleStore rules(path("rules.json"));
    History history(history_folder());
    SortSession session(rules, history, RunKind::window);
    const SortResult run =
        session.run(session.list(path("d"), false, {}).files, SortTarget{path("d")}, {}, {});
    ASSERT_EQ(run.success_count, 1);
    const Result<UndoPlan> missing = history.plan_undo(run.run_id + 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.code(), FailureCode::not_found);
    ASSERT_TRUE(history.undo_run(run.run_id, std::nullopt, {}, {}));
    const Result<UndoPlan> again = history.plan_undo(run.run_id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.code(), FailureCode::done_already);
    EXPECT_EQ(again.error(), QStringLiteral("#%1 已被撤销").arg(run.run_id));
}

// What a plan says of each file (its status, why, where and under which name), as one line.
QStringList told(const SortResult& result) {
    QStringList lines;
    for (const DetailEntry& detail : result.details) {
        lines.append(QStringList{detail.path, detail.status, detail.message, detail.placed_folder,
                                 detail.placed_name}
                         .join(" | "));
    }
    lines.sort();
    return lines;
}

// A plan gives each file the status and the destination its run gives it: files of one name and
// the same bytes from two folders (the second stays, its twin standing where it would go), under
// a name template, sent to the duplicates' folder beside a twin already sorted, and photos with
// their sidecars.
TEST_F(SortSessionTest, APlanTellsWhatItsRunDoes) {
    const struct {
        const char* name;
        const char* rename;  // the template of 图片, or ""
        DuplicateChoice duplicates;
        SortMode mode = SortMode::move;
    } cases[] = {
        {"plain", "", DuplicateChoice::sort_as_usual},
        {"template", "{原名}_旅行", DuplicateChoice::sort_as_usual},
        {"duplicates", "", DuplicateChoice::folder},
        {"skipped", "", DuplicateChoice::skip},
        // Each source looked at as a copy reads it; names taken in a folder that stands there.
        {"copied", "", DuplicateChoice::sort_as_usual, SortMode::copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString d = QStringLiteral("%1/d").arg(c.name);
        for (const char* folder : {"x", "y"}) {
            write_file(QStringLiteral("%1/%2/a.jpg").arg(d, folder), "same photo");
            write_file(QStringLiteral("%1/%2/IMG_1.JPG").arg(d, folder), "same group photo");
            write_file(QStringLiteral("%1/%2/IMG_1.xmp").arg(d, folder), folder);
        }
        write_file(d + "/z/a.jpg", "another photo");
        write_file(d + "/图片/a.jpg", "same photo");
        TestEngine engine(history_folder());
        ASSERT_TRUE(engine.rules.set_rename_template("图片", c.rename));
        ScanOptions deep;
        deep.deep = true;
        QList<FileItem> files = engine.scan(path(d), deep);
        ASSERT_TRUE(engine.find_duplicates(files, path(d)));
        const RunOptions options{c.mode, c.duplicates};
        const SortResult plan = engine.plan(files, {path(d)}, options);
        const SortResult run = engine.run(files, {path(d)}, options);
        EXPECT_EQ(told(plan), told(run));
        EXPECT_EQ(run.fail_count, 0);
    }
}

}  // namespace
