// The journal of a run: on disk before the files it covers, never more than it can hold, and
// read the same way by everyone who asks.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fs_hooks.h"
#endif

#include "core/history/history.h"
#include "core/history/journal.h"
#include "support/child_process.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

// Far less than the journals' size; AddressSanitizer keeps freed memory for a while.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 MEMORY_BOUND_KB = 400 * 1024;
#else
constexpr qint64 MEMORY_BOUND_KB = 100 * 1024;
#endif

qint64 peak_kilobytes() {
#ifdef _WIN32
    return 0;
#else
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

class JournalTest : public TempDirTest {
  protected:
    ~JournalTest() override {
#ifndef _WIN32
        fs_hooks::reset();
#endif
    }

    QStringList journals() const {
        return QDir(history_folder()).entryList({"run-*.jsonl"}, QDir::Files, QDir::Name);
    }

    ClassificationResult move_all(const QString& folder) {
        TestEngine classifier;
        return classifier.run(classifier.list(path(folder)), {path(folder)},
                              RunOptions{SortMode::move});
    }
};

// Whatever lines of a journal are damaged, the run the page offers to undo, with its count, is
// the run undo takes and the number of files it deals with.
TEST_F(JournalTest, LastRunAndUndoAgreeOnDamagedJournals) {
    for (int i = 0; i < 6; ++i) {
        write_file(QStringLiteral("old/f%1.txt").arg(i), "old");
        write_file(QStringLiteral("w/f%1.txt").arg(i), "new");
    }
    ASSERT_EQ(move_all("old").success_count, 6);
    ASSERT_EQ(move_all("w").success_count, 6);
    const QString newest = history_folder() + "/" + journals().last();
    QFile file(newest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    int damaged = 0;
    for (QByteArray& line : lines) {
        if (line.startsWith("[\"p\",1,")) {
            line = "[\"p\",1";  // cut short
            ++damaged;
        } else if (line.startsWith("[\"a\",4,")) {
            line.replace("\"a\",4,", "\"a\",\"4\",");  // a number of the wrong kind
            ++damaged;
        } else if (line.startsWith("[\"p\",2,")) {
            line = "[\"p\",2,\"x\"]";  // an identity that is no identity: as an earlier rename
        }
    }
    lines.insert(3, "\xff\xfe garbage");
    ASSERT_EQ(damaged, 2);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n'));
    file.close();

    const std::optional<RunSummary> offered = History(History::default_folder()).latest_run();
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->journal, newest);
    const ClassificationResult undone = History(History::default_folder()).undo_latest({}, {});
    EXPECT_EQ(offered->file_count, undone.details.size());
    EXPECT_EQ(undone.success_count, 4);  // entry 1 is no longer known as placed
    EXPECT_EQ(undone.skipped_count, 1);  // entry 4 has no paths: "记录已损坏，未撤销"

    // A journal with nothing but damage is passed over by both alike.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines.first() + "\n[\"a\",0]\nnot json\n[\"p\",0]\n");
    file.close();
    const std::optional<RunSummary> next = History(History::default_folder()).latest_run();
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(next->journal, newest);
    EXPECT_EQ(History(History::default_folder()).undo_latest({}, {}).success_count,
              next->file_count);
    EXPECT_EQ(read_file("old/f0.txt"), "old");
}

// Every entry names what was done with its file and the companion group it travels with: a
// photo's raw file and sidecar share one group number, a file of its own has none, a copy run
// copies; an entry the trash took keeps the place it went to.
TEST_F(JournalTest, EntriesNameTheirOperationAndGroup) {
    write_photo_group(path("d"));
    write_file("d/a.txt", "a");
    write_file("c/b.txt", "b");
    TestEngine engine(history_folder());
    ASSERT_EQ(engine.run(engine.scan(path("d")), {path("d")}).success_count, 4);
    ASSERT_EQ(
        engine.run(engine.scan(path("c")), {path("c")}, RunOptions{SortMode::copy}).success_count,
        1);
    const std::vector<RunSummary> runs = engine.history.all_runs();
    ASSERT_EQ(runs.size(), 2u);
    const std::optional<JournalContents> copied = read_journal(runs[0].journal);
    ASSERT_TRUE(copied && copied->entries.size() == 1);
    EXPECT_EQ(copied->header.format, JOURNAL_FORMAT);
    EXPECT_EQ(copied->entries[0].operation, FileOperation::copied);
    EXPECT_EQ(copied->entries[0].group, -1);
    const std::optional<JournalContents> moved = read_journal(runs[1].journal);
    ASSERT_TRUE(moved && moved->entries.size() == 4);
    std::set<int> photo_groups;
    for (const JournalEntry& entry : moved->entries) {
        const QString name = from_native(native_file_name(entry.source));
        EXPECT_EQ(entry.operation, FileOperation::moved) << name.toStdString();
        if (name == "a.txt") {
            EXPECT_EQ(entry.group, -1);
        } else {
            EXPECT_GE(entry.group, 0) << name.toStdString();
            photo_groups.insert(entry.group);
        }
    }
    EXPECT_EQ(photo_groups.size(), 1u) << "one group for the photo, its raw file and sidecar";

    // Written by hand as a run of another kind would: renamed in place, and to the trash.
    Result<std::unique_ptr<RunJournal>> started =
        engine.history.begin_run(RunOptions{SortMode::move}, to_native(path("w")), path("w"));
    ASSERT_TRUE(started);
    std::unique_ptr<RunJournal> journal = std::move(*started);
    const NativePath from = to_native(path("w/x.txt"));
    const NativePath place = to_native(path("trash/files/x.txt"));
    const int renamed = journal->record_attempt(from, to_native(path("w/y.txt")), FileIdentity{},
                                                FileOperation::renamed, 7);
    const int trashed = journal->record_attempt(from, from, FileIdentity{}, FileOperation::trashed);
    ASSERT_TRUE(journal->commit());
    journal->record_placed(renamed, std::nullopt);
    journal->record_trashed(trashed, place);
    journal->finish(false);
    const QString written = journal->path();
    engine.history.end_run(std::move(journal), false);
    const std::optional<JournalContents> read = read_journal(written);
    ASSERT_TRUE(read && read->entries.size() == 2);
    EXPECT_EQ(read->entries[0].operation, FileOperation::renamed);
    EXPECT_EQ(read->entries[0].group, 7);
    EXPECT_EQ(read->entries[1].operation, FileOperation::trashed);
    EXPECT_EQ(read->entries[1].outcome, EntryOutcome::placed);
    EXPECT_EQ(read->entries[1].trash_place, place);
    EXPECT_EQ(read->summary.file_count, 2);
}

// A journal of format 2 (one mode for the whole run, no groups) reads as it did: a move run's
// entries moved, a copy run's copied, none in a group; and its undo takes the files back.
TEST_F(JournalTest, JournalOfFormatTwoStillUndoes) {
    using nlohmann::ordered_json;
    for (const char* mode : {"move", "copy"}) {
        QDir(history_folder()).removeRecursively();
        QDir().mkpath(history_folder());
        QDir(path("w")).removeRecursively();
        write_file("w/src/a.txt", "a");
        mkdir("w/dst");
        const bool move = std::string(mode) == "move";
        const NativePath source = to_native(path("w/src/a.txt"));
        const NativePath target = to_native(path("w/dst/a.txt"));
        const std::optional<FileIdentity> scanned = file_identity(source);
        ASSERT_TRUE(scanned);
        ASSERT_EQ(
            (move ? move_file_no_replace(source, target) : copy_file_no_replace(source, target))
                .status,
            PlaceStatus::done);
        const std::optional<FileIdentity> placed = file_identity(target);
        ASSERT_TRUE(placed);
        const auto text = [](const QString& p) { return from_native(to_native(p)).toStdString(); };
        const auto numbers = [](ordered_json line, const FileIdentity& i) {
            for (const qint64 v :
                 {qint64(i.device), qint64(i.inode), i.size, i.mtime_ns, i.ctime_ns}) {
                line.push_back(v);
            }
            return line;
        };
        QFile file(history_folder() + "/run-20260101T000000000Z-0000.jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const ordered_json lines[] = {
            {{"kind", "run"},
             {"format", 2},
             {"id", 3},
             {"started", "2026-01-01T00:00:00.000Z"},
             {"mode", mode},
             {"source_dir", text(path("w/src"))},
             {"target_dir", text(path("w/dst"))}},
            numbers({"a", 0, text(path("w/src/a.txt")), text(path("w/dst/a.txt"))}, *scanned),
            move ? numbers({"p", 0}, *placed) : numbers(numbers({"s", 0}, *placed), *scanned),
            numbers({"p", 0}, *placed),
            {"e", "finished"}};
        for (const ordered_json& line : lines) {
            file.write(QByteArray::fromStdString(line.dump() + "\n"));
        }
        file.close();
        const std::optional<JournalContents> read = read_journal(file.fileName());
        ASSERT_TRUE(read && read->entries.size() == 1) << mode;
        EXPECT_EQ(read->header.format, 2);
        EXPECT_EQ(read->entries[0].operation, move ? FileOperation::moved : FileOperation::copied);
        EXPECT_EQ(read->entries[0].group, -1);
        const ClassificationResult undone = History(History::default_folder()).undo_latest({}, {});
        EXPECT_EQ(undone.success_count, 1) << mode;
        EXPECT_EQ(read_file("w/src/a.txt"), "a") << mode;
        EXPECT_FALSE(exists("w/dst/a.txt")) << mode;
    }
}

// Journals keep their format whichever JSON writer made them: one whose lines the general JSON
// library wrote (as earlier versions did, escapes in lower case) undoes like one made now.
TEST_F(JournalTest, JournalWrittenByTheEarlierWriterStillUndoes) {
    QStringList names = {QStringLiteral("报告.txt"), QStringLiteral("带 空格 (1).txt")};
#ifndef _WIN32
    names << QStringLiteral("a\"quoted\\name.txt")
          << QStringLiteral(
                 "control\x1f"
                 "char.txt");
#endif
    for (const QString& name : names) {
        write_file("old/" + name, name.toUtf8());
    }
    ASSERT_EQ(move_all("old").success_count, names.size());
    const QString journal = history_folder() + "/" + journals().last();
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    QByteArray earlier;
    for (const QByteArray& line : written.split('\n')) {
        if (line.isEmpty() || line.startsWith('\0')) {
            continue;
        }
        earlier +=
            QByteArray::fromStdString(
                nlohmann::ordered_json::parse(line.toStdString())
                    .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
            '\n';
    }
#ifndef _WIN32
    EXPECT_NE(earlier, written.left(written.indexOf('\0')));  // "\u001f" against "\u001F"
#endif
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(earlier);
    file.close();

    const ClassificationResult undone = History(History::default_folder()).undo_latest({}, {});
    EXPECT_EQ(undone.success_count, names.size());
    for (const QString& name : names) {
        EXPECT_EQ(read_file("old/" + name), name.toUtf8()) << name.toStdString();
    }
}

// The note of the name a taken name gave way to need not reach the disk: an undo after a power
// cut looks for the run's file under the names the run's clash style gives, and a journal that
// names no style (written before runs noted one) is of the number suffixes.
TEST_F(JournalTest, FileUnderAClashNameIsFoundWithoutItsNote) {
    for (const bool style_noted : {true, false}) {
        SCOPED_TRACE(style_noted ? "style noted" : "no style in the header");
        write_file("old/a.txt", "run's");
        write_file("old/文档/a.txt", "theirs");
        ASSERT_EQ(move_all("old").success_count, 1);
        ASSERT_EQ(read_file("old/文档/a_1.txt"), "run's");

        QFile file(history_folder() + "/" + journals().last());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QByteArray cut;
        for (const QByteArray& line : lines) {
            // Cut where a power cut may: after the attempt, before the taken name's note.
            if (line.isEmpty() || line.startsWith('\0') || line.startsWith("[\"t\"") ||
                line.startsWith("[\"p\"") || line.startsWith("[\"e\"")) {
                continue;
            }
            auto value = nlohmann::ordered_json::parse(line.toStdString());
            if (value.is_object() && value.value("kind", "") == "run") {
                ASSERT_EQ(value.value("clash", ""), "number_suffix");
                if (!style_noted) {
                    value.erase("clash");
                }
            }
            cut += QByteArray::fromStdString(value.dump()) + '\n';
        }
        ASSERT_NE(cut.size(), lines.join('\n').size());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cut);
        file.close();

        EXPECT_EQ(History(History::default_folder()).undo_latest({}, {}).success_count, 1);
        EXPECT_EQ(read_file("old/a.txt"), "run's");
        EXPECT_EQ(read_file("old/文档/a.txt"), "theirs");
        EXPECT_FALSE(QFile::exists(path("old/文档/a_1.txt")));
        ASSERT_TRUE(QFile::remove(path("old/文档/a.txt")));
    }
}

// Journals too large to be real, or with lines longer than any the program writes, never stop
// the program or use memory in proportion to their size.
TEST_F(JournalTest, HugeOrOverlongJournalsArePassedOverInBoundedMemory) {
    write_file("w/a.txt");
    ASSERT_EQ(move_all("w").success_count, 1);
    const QString header = history_folder() + "/" + journals().last();
    QFile first(header);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray header_line = first.readLine();
    first.close();
    const struct {
        const char* name;
        qint64 size;  // made sparse: cheap to make, large to read
        QByteArray tail;
    } cases[] = {
        {"run-29990101T000000000Z-0000.jsonl", (qint64(3) << 29), {}},  // 1.5 GiB
        {"run-29990101T000000000Z-0001.jsonl", qint64(700) << 20, {}},  // NULs
        {"run-29990101T000000000Z-0002.jsonl", 0, QByteArray(3 << 20, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        QFile huge(history_folder() + "/" + c.name);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(header_line);
        huge.write(c.tail);
        if (c.size > 0) {
            ASSERT_TRUE(huge.resize(c.size));
        }
    }
    EXPECT_TRUE(finishes_in_child(
        [&] {
            const qint64 before = peak_kilobytes();
            const std::optional<RunSummary> run = History(History::default_folder()).latest_run();
            if (!run || run->journal != header) {
                std::_Exit(1);
            }
            if (History(History::default_folder()).undo_latest({}, {}).success_count != 1) {
                std::_Exit(2);
            }
            if (peak_kilobytes() - before > MEMORY_BOUND_KB) {
                std::_Exit(3);
            }
        },
        120));
}

#ifndef _WIN32

// Write-ahead means on disk: no file is renamed or linked into place before the journal entry
// naming it was flushed, and one flush serves a whole group of files.
TEST_F(JournalTest, NoFileIsPlacedBeforeItsEntryIsOnDisk) {
    QTemporaryDir other("/dev/shm/ordvale-XXXXXX");
    const struct {
        const char* mode;
        QString target;
    } cases[] = {{"move", path("w")}, {"copy", path("w")}, {"move", other.path()}};
    for (const auto& c : cases) {
        QDir(path("w")).removeRecursively();
        for (int i = 0; i < 300; ++i) {
            write_file(QStringLiteral("w/f%1.%2").arg(i).arg(i % 2 ? "txt" : "jpg"), "x");
        }
        std::string on_disk;
        int flushes = 0;
        std::set<std::string> placed;  // a link by descriptor may be tried twice
        int ahead_of_journal = 0;
        const std::string target = c.target.toStdString() + "/";
        fs_hooks::on_datasync = [&](int fd) {
            on_disk = fs_hooks::file_text(fd);
            ++flushes;
            return 0;
        };
        fs_hooks::on_place = [&](const std::string&, const std::string& to) {
            if (to.rfind(target, 0) == 0) {
                placed.insert(to);
                ahead_of_journal += on_disk.find('"' + to + '"') == std::string::npos ? 1 : 0;
            }
            return 0;
        };
        TestEngine classifier;
        const ClassificationResult result =
            classifier.run(classifier.list(path("w")), {c.target}, mode_named(c.mode));
        fs_hooks::reset();
        EXPECT_EQ(result.success_count, 300) << c.mode;
        EXPECT_EQ(placed.size(), 300) << c.mode;
        EXPECT_EQ(ahead_of_journal, 0) << c.mode << " " << c.target.toStdString();
        EXPECT_LE(flushes, 5) << c.mode;  // the run's number, the header, the groups, the end
        EXPECT_EQ(History(History::default_folder()).undo_latest({}, {}).success_count, 300);
    }
}

// When the journal cannot be written (a flush fails, the disk is full) the run stops before the
// next file, says so, and everything it did is still undone.
TEST_F(JournalTest, JournalThatCannotBeWrittenStopsTheRun) {
    const QString long_stem(220, QLatin1Char('n'));  // 2,500 entries exceed the first MiB
    const struct {
        const char* failure;
        std::function<void(int&)> arm;
    } cases[] = {
        {"flush fails",
         [](int& calls) {
             // After the run's number and its header.
             fs_hooks::on_datasync = [&calls](int) { return ++calls > 3 ? EIO : 0; };
         }},
        {"disk full",
         [](int& calls) {
             fs_hooks::on_allocate = [&calls](int) { return ++calls > 1 ? ENOSPC : 0; };
         }},
    };
    for (const auto& c : cases) {
        QDir(path("w")).removeRecursively();
        for (int i = 0; i < 2500; ++i) {
            write_file(QStringLiteral("w/%1%2.txt").arg(long_stem).arg(i), QByteArray::number(i));
        }
        const QHash<QString, QByteArray> before = snapshot();
        int calls = 0;
        c.arm(calls);
        TestEngine classifier;
        const ClassificationResult result =
            classifier.run(classifier.list(path("w")), {path("w")}, RunOptions{SortMode::move});
        fs_hooks::reset();
        ASSERT_TRUE(result.failure) << c.failure;
        EXPECT_EQ(result.failure->code, FailureCode::record_stopped) << c.failure;
        EXPECT_TRUE(result.stopped) << c.failure;
        EXPECT_GT(result.success_count, 0) << c.failure;
        EXPECT_LT(result.success_count, 2500) << c.failure;
        EXPECT_EQ(result.fail_count, 0) << c.failure;
        const ClassificationResult undone = History(History::default_folder()).undo_latest({}, {});
        EXPECT_EQ(undone.success_count, result.success_count) << c.failure;
        EXPECT_EQ(snapshot(), before) << c.failure << ": every moved file was recorded";
    }
}

#endif  // interposed calls

}  // namespace
