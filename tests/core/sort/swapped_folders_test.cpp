// Folders another program swaps for links while a run, its removal of emptied folders or its
// undo acts: nothing is taken from, written to or removed in what the link leads to.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "core/fs/opened_folders.h"
#include "core/history/journal.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

#ifdef _WIN32
const wchar_t* wide(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// Under Wine: the host's path of a Windows path; empty elsewhere.
QString host_path(const QString& path) {
    using Convert = char* (*)(const wchar_t*);
    const FARPROC found =
        ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
    if (found == nullptr) {
        return {};
    }
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(found));
    char* host = convert(wide(QDir::toNativeSeparators(path)));
    const QString text = host == nullptr ? QString() : QString::fromUtf8(host);
    ::HeapFree(::GetProcessHeap(), 0, host);
    return text;
}

// Runs one of the host's programs to its end under Wine, through Wine's own call for it; false
// when it could not be run.
bool run_on_host(const QString& program, const QStringList& arguments) {
    using Spawn = long (*)(char* const argv[], int wait);
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"ntdll"), "__wine_unix_spawnvp");
    if (found == nullptr) {
        return false;
    }
    const auto spawn = reinterpret_cast<Spawn>(reinterpret_cast<void (*)()>(found));
    std::vector<QByteArray> words{program.toUtf8()};
    for (const QString& argument : arguments) {
        words.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}
#endif

// A symbolic link to a folder, as another program makes one: a reparse point on Windows. Wine's
// CreateSymbolicLinkW makes nothing (and says it did); there the host makes the link, which Wine
// shows as a reparse point.
bool make_folder_link(const QString& target, const QString& link) {
#ifdef _WIN32
    if (running_under_wine()) {
        return run_on_host("/bin/ln", {"-s", host_path(target), host_path(link)}) &&
               (::GetFileAttributesW(wide(QDir::toNativeSeparators(link))) &
                FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    return ::CreateSymbolicLinkW(
               wide(QDir::toNativeSeparators(link)), wide(QDir::toNativeSeparators(target)),
               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
#endif
}

bool remove_folder_link(const QString& link) {
#ifdef _WIN32
    if (running_under_wine()) {
        return run_on_host("/bin/rm", {host_path(link)}) && !QFileInfo::exists(link);
    }
    return ::RemoveDirectoryW(wide(QDir::toNativeSeparators(link))) != 0;
#else
    return ::unlink(QFile::encodeName(link).constData()) == 0;
#endif
}

const DetailEntry* detail_of(const ClassificationResult& result, const QString& name) {
    for (const DetailEntry& detail : result.details) {
        if (detail.file == name) {
            return &detail;
        }
    }
    return nullptr;
}

class SwappedFoldersTest : public TempDirTest {
  protected:
    void SetUp() override {
        mkdir("probe");
        if (!make_folder_link(path("probe"), path("probe-link")) || !exists("probe-link")) {
            GTEST_SKIP() << "this system makes no symbolic links to folders (no privilege)";
        }
        // Outside the scanned folder s: what a link swapped in would lead to.
        write_file("outside/y/b.txt", "outside b");
        write_file("outside/a.txt", "outside a");
        mkdir("outside/deeper");
        outside_before = snapshot("outside");
    }

    // Does what another program does: moves the folder away and puts a link to outside (or to
    // outside_folder) in its place. False when the system refused the move.
    bool swap(const QString& folder, const QString& outside_folder = "outside") {
        return QDir().rename(path(folder), path(folder + "-away")) &&
               make_folder_link(path(outside_folder), path(folder));
    }

    RunOptions options(SortMode mode, bool remove_empty = false,
                       const QString& spelled_end = {}) const {
        RunOptions chosen{mode, DuplicateChoice::sort_as_usual};
        chosen.remove_empty_folders = remove_empty;
        chosen.scanned_folder = path("s") + spelled_end;
        return chosen;
    }

    // The deep scan of s, a.txt first: the order the run takes them in.
    QList<FileItem> scan(TestEngine& engine) {
        QList<FileItem> files = engine.scan(path("s"), ScanOptions{true});
        std::stable_sort(files.begin(), files.end(), [](const FileItem& one, const FileItem& two) {
            return one.name == "a.txt" && two.name != "a.txt";
        });
        return files;
    }

    QHash<QString, QByteArray> outside_before;
};

// A folder swapped for a link after the scan (and, in a second round, during the run, once the
// run has taken files from the scanned folder) leaves the files below it where they are, failed
// with the reason, as the plan says; a move or a copy takes nothing from where the link leads.
// The files it did place are undone as ever.
TEST_F(SwappedFoldersTest, AFolderSwappedForALinkRedirectsNoMoveOrCopy) {
    struct Case {
        SortMode mode;
        QString swapped;           // the folder made a link
        bool during;               // after the run's first file, else between the scan and the run
        QString spelled_end = {};  // how the scanned folder's name ends as the user gave it
    };
    for (const Case& c : {Case{SortMode::move, "s/x", false}, Case{SortMode::copy, "s/x", false},
                          Case{SortMode::move, "s/x/y", false}, Case{SortMode::move, "s/x", true},
                          Case{SortMode::copy, "s/x", true}, Case{SortMode::move, "s/x", true, "/"},
                          Case{SortMode::move, "s/x", true, "//"}}) {
        SCOPED_TRACE(
            (c.swapped + (c.during ? " during" : " before") + c.spelled_end).toStdString());
        write_file("s/a.txt", "a");
        write_file("s/x/y/b.txt", "b");
        TestEngine engine(history_folder());
        const QList<FileItem> files = scan(engine);
        ASSERT_EQ(files.size(), 2);
        const QString target = c.swapped == "s/x" ? "outside" : "outside/y";
        bool swapped = false;
        if (!c.during) {
            ASSERT_TRUE(swap(c.swapped, target));
            const ClassificationResult plan =
                engine.plan(files, {path("s")}, options(c.mode, false, c.spelled_end));
            const DetailEntry* planned = detail_of(plan, "b.txt");
            ASSERT_NE(planned, nullptr);
            EXPECT_EQ(planned->message, FOLDER_LINKED_TEXT) << "the plan says what the run does";
        }
        const ClassificationResult result =
            engine.run(files, {path("s")}, options(c.mode, false, c.spelled_end),
                       [&](int, int, const QString& name) {
                           if (c.during && name == "a.txt") {
                               swapped = swap(c.swapped, target);
                           }
                       });
        ASSERT_TRUE(!c.during || swapped);
        EXPECT_EQ(result.success_count, 1);
        EXPECT_EQ(result.fail_count, 1);
        const DetailEntry* b = detail_of(result, "b.txt");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->message, FOLDER_LINKED_TEXT);
        EXPECT_FALSE(exists("s/文档/b.txt")) << "nothing from outside comes in";
        EXPECT_EQ(read_file("s/文档/a.txt"), "a");
        EXPECT_EQ(snapshot("outside"), outside_before);
        EXPECT_EQ(read_file(c.swapped + "-away/" + (c.swapped == "s/x" ? "y/" : "") + "b.txt"),
                  "b");
        ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
        EXPECT_EQ(read_file("s/a.txt"), "a");
        EXPECT_FALSE(exists("s/文档/a.txt"));
        EXPECT_EQ(snapshot("outside"), outside_before);
        ASSERT_TRUE(remove_folder_link(path(c.swapped)));  // never removed through
        ASSERT_TRUE(QDir(path("s")).removeRecursively());
    }
}

// A folder the run emptied whose parent another program swapped for a link before the removal:
// nothing is removed through the link (the empty folder it leads to stays) and the run does not
// say it removed anything there.
TEST_F(SwappedFoldersTest, RemovingEmptiedFoldersRemovesNothingThroughALink) {
    write_file("s/x/y/b.txt", "b");
    mkdir("other/y");  // empty: what rmdir through the link would remove
    TestEngine engine(history_folder());
    const QList<FileItem> files = scan(engine);
    bool swapped = false;
    const ClassificationResult result = engine.run(
        files, {path("s")}, options(SortMode::move, true), [&](int, int, const QString&) {
            swapped = swap("s/x", "other");  // after the last file, before the removal
        });
    EXPECT_EQ(result.success_count, 1);
    EXPECT_EQ(read_file("s/文档/b.txt"), "b");
    EXPECT_TRUE(QFileInfo(path("other/y")).isDir()) << "removed through the link";
    if (swapped) {
        EXPECT_TRUE(result.removed_folders.isEmpty());
    } else {
        // Windows: the folders the run holds cannot be moved away while it holds them.
        EXPECT_FALSE(exists("s/x"));
    }
}

// An undo never writes through a link standing where the run found a real folder: after a deep
// move whose folders went (removed as emptied, or moved away by the user), a link to outside put
// in their place leaves the files where the run put them, with the reason; outside gets nothing.
// Once the link is gone, the undo puts them back.
TEST_F(SwappedFoldersTest, AnUndoWritesNothingThroughALinkWhereARunsFolderWas) {
    for (const bool removed_by_run : {true, false}) {
        SCOPED_TRACE(removed_by_run ? "removed as emptied" : "moved away");
        QDir(path("s")).removeRecursively();
        QDir(path("s/sub-away")).removeRecursively();
        write_file("s/keep.txt", "k");  // s stays, sub goes
        write_file("s/sub/a.txt", "a");
        write_file("s/sub/deeper/b.txt", "b");
        TestEngine engine(history_folder());
        const QList<FileItem> files = scan(engine);
        const ClassificationResult run =
            engine.run(files, {path("t")}, options(SortMode::move, removed_by_run));
        ASSERT_EQ(run.success_count, 3);
        if (removed_by_run) {
            ASSERT_FALSE(exists("s/sub"));
            ASSERT_TRUE(make_folder_link(path("outside"), path("s/sub")));
        } else {
            ASSERT_TRUE(swap("s/sub"));
        }
        const Result<UndoPlan> asked = engine.history.plan_undo(run.run_id);
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->ready, 1) << "the question counts what the undo will put back";
        ASSERT_EQ(asked->blocked.size(), 2);
        EXPECT_EQ(asked->blocked[0].reason, QStringLiteral("原文件夹已被替换为链接，未撤销"));
        const ClassificationResult undo = engine.history.undo_latest({}, {});
        EXPECT_EQ(undo.success_count, 1);  // keep.txt
        EXPECT_EQ(undo.skipped_count, 2);
        for (const QString name : {"a.txt", "b.txt"}) {
            const DetailEntry* detail = detail_of(undo, name);
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->message, QStringLiteral("原文件夹已被替换为链接，未撤销"));
            EXPECT_EQ(read_file("t/文档/" + name), name.left(1).toUtf8());
        }
        EXPECT_EQ(snapshot("outside"), outside_before);
        EXPECT_TRUE(exists("s/keep.txt"));

        ASSERT_TRUE(remove_folder_link(path("s/sub")));
        const ClassificationResult again = engine.history.undo_latest({}, {});
        EXPECT_EQ(again.success_count, 2);
        EXPECT_EQ(read_file("s/sub/a.txt"), "a");
        EXPECT_EQ(read_file("s/sub/deeper/b.txt"), "b");
        EXPECT_EQ(snapshot("outside"), outside_before);
    }
}

}  // namespace
