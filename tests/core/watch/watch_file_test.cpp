#include "core/watch/watch_file.h"
#include "support/temp_dir.h"

namespace {

using WatchFileTest = TempDirTest;

TEST_F(WatchFileTest, TheListComesBackAsItWasWrittenWithTheNewestActivityKept) {
    WatchList list;
    WatchMemory remembered;
    remembered.kept = {1, 0xffffffffffffffffULL};
    list.folders.push_back({path("下载"), {}, 10, false, remembered});
    list.folders.back().duplicates = DuplicateChoice::trash;
    remembered.sorted_away = {3, 4, 5};
    remembered.put_back = {0x8000000000000000ULL};
    remembered.moved_across = {{{"照片.jpg", 12, 1700000000123456789}, "图片/照片_1.jpg"}};
    remembered.old_put_back = {{"a.txt", 0, -5}};
    list.folders.push_back({path("桌面"), path("整理"), 3600, true, remembered});
    list.folders.back().duplicates = DuplicateChoice::folder;
    list.folders.back().similar = SimilarChoice::skip;
    list.folders.back().similarity = Similarity::loose;
    for (int i = 0; i < ACTIVITY_LINES + 5; ++i) {
        list.activity.append(QStringLiteral("12:00:%1 ✅ 文件%1.txt → 文档").arg(i));
        list.activity_runs.append(i % 2 == 0 ? QStringLiteral("/h/run-%1.jsonl").arg(i)
                                             : QString());
    }
    list.autostart = true;
    ASSERT_TRUE(write_watch_file(path("watch.json"), list));

    const WatchList read = read_watch_file(path("watch.json"));
    ASSERT_EQ(read.folders.size(), 2u);
    EXPECT_EQ(read.folders[0].folder, path("下载"));
    EXPECT_EQ(read.folders[0].target, "");
    EXPECT_EQ(read.folders[0].memory, list.folders[0].memory);
    EXPECT_EQ(read.folders[1].target, path("整理"));
    EXPECT_EQ(read.folders[1].wait_seconds, 3600);
    EXPECT_TRUE(read.folders[1].paused);
    EXPECT_EQ(read.folders[1].memory, list.folders[1].memory);
    EXPECT_EQ(read.folders[0].duplicates, DuplicateChoice::trash);
    EXPECT_TRUE(read_file("watch.json").contains("\"duplicates\": \"trash\""));
    EXPECT_EQ(read.folders[1].duplicates, DuplicateChoice::folder);
    EXPECT_EQ(read.folders[0].similar, SimilarChoice::off);
    EXPECT_EQ(read.folders[1].similar, SimilarChoice::skip);
    EXPECT_EQ(read.folders[1].similarity, Similarity::loose);
    list.folders[0].duplicates = DuplicateChoice::sort_as_usual;
    ASSERT_TRUE(write_watch_file(path("watch.json"), list));
    EXPECT_FALSE(read_file("watch.json").contains("\"duplicates\": \"keep\""))
        << "the default is not written: lists stay as they were";
    EXPECT_EQ(read_file("watch.json").count("\"similar\": \"skip\""), 1);
    EXPECT_EQ(read.activity, list.activity.mid(0, ACTIVITY_LINES));
    EXPECT_EQ(read.activity_runs, list.activity_runs.mid(0, ACTIVITY_LINES));
    EXPECT_TRUE(read.autostart);

    // Lines of no batch keep the list as it was written before lines had batches.
    list.activity_runs.clear();
    ASSERT_TRUE(write_watch_file(path("plain.json"), list));
    EXPECT_FALSE(read_file("plain.json").contains("activity_runs"));
    EXPECT_EQ(read_watch_file(path("plain.json")).activity_runs,
              QStringList(ACTIVITY_LINES, QString()));
}

// A list written before files were known by identity keeps what it remembered by name, for the
// watch to find by identity at its first look.
TEST_F(WatchFileTest, AnOlderListKeepsWhatItRememberedByName) {
    write_file("watch.json", R"({"folders": [{"folder": "x", "kept_names": ["旧.txt"],
        "sorted_away": [["a.txt", 1, 2]], "put_back": [["b.txt", 3, 4]]}]})");
    const WatchList list = read_watch_file(path("watch.json"));
    ASSERT_EQ(list.folders.size(), 1u);
    const WatchMemory& memory = list.folders[0].memory;
    EXPECT_EQ(memory.old_kept_names, QStringList({"旧.txt"}));
    EXPECT_EQ(memory.old_sorted_away, std::vector<KnownFile>({{"a.txt", 1, 2}}));
    EXPECT_EQ(memory.old_put_back, std::vector<KnownFile>({{"b.txt", 3, 4}}));
    EXPECT_TRUE(memory.kept.empty() && memory.sorted_away.empty());
    ASSERT_TRUE(write_watch_file(path("watch.json"), list));
    EXPECT_EQ(read_watch_file(path("watch.json")).folders[0].memory, memory);
}

TEST_F(WatchFileTest, AMissingOrDamagedFileGivesAnEmptyList) {
    const QByteArray damaged[] = {
        "",
        "not json",
        "\xEF\xBB\xBF{\"folders\": []}",
        "[]",
        R"({"folders": {}})",
        R"({"folders": [{"target": "x"}]})",
        R"({"folders": [{"folder": "x", "wait_seconds": 0}]})",
        R"({"folders": [{"folder": "x", "wait_seconds": 3601}]})",
        R"({"folders": [{"folder": "x", "wait_seconds": 2.5}]})",
        R"({"folders": [{"folder": "x", "paused": "yes"}]})",
        R"({"folders": [{"folder": "x", "duplicates": "delete"}]})",
        R"({"folders": [{"folder": "x", "duplicates": true}]})",
        R"({"folders": [{"folder": "x", "similar": "trash can"}]})",
        R"({"folders": [{"folder": "x", "similar": "skip", "similarity": 8}]})",
        R"({"folders": [{"folder": "x", "kept_names": [1]}]})",
        R"({"folders": [{"folder": "x", "sorted_away": [["a", 1]]}]})",
        R"({"folders": [{"folder": "x", "put_back": [[1, 1, 1]]}]})",
        R"({"folders": [{"folder": "x", "kept_ids": "not base64!"}]})",
        R"({"folders": [{"folder": "x", "sorted_ids": "AAAA"}]})",
        R"({"folders": [{"folder": "x", "put_back_ids": 7}]})",
        R"({"folders": [{"folder": "x", "moved_across": [["a", 1, 1]]}]})",
        R"({"folders": [{"folder": "x"}], "activity": "x"})",
        R"({"folders": [{"folder": "x"}], "autostart": 1})",
        QByteArray(100000, '['),
    };
    for (const QByteArray& text : damaged) {
        write_file("watch.json", text);
        const WatchList list = read_watch_file(path("watch.json"));
        EXPECT_TRUE(list.folders.empty() && list.activity.isEmpty() && !list.autostart)
            << text.left(60).toStdString();
    }
    EXPECT_TRUE(read_watch_file(path("missing.json")).folders.empty());
    mkdir("folder.json");
    EXPECT_TRUE(read_watch_file(path("folder.json")).folders.empty());
    EXPECT_FALSE(write_watch_file(path("folder.json"), {})) << "a failed write says so";
}

// The last good copy stands beside the file: a damaged file gives it back, with the notice; a list
// too large to be read back is never written.
TEST_F(WatchFileTest, ADamagedFileFallsBackToTheLastGoodCopy) {
    WatchList list;
    list.folders.push_back({path("下载"), {}, 30});
    ASSERT_TRUE(write_watch_file(path("watch.json"), list));
    bool restored = true;
    ASSERT_EQ(read_watch_file(path("watch.json"), &restored).folders.size(), 1u);
    EXPECT_FALSE(restored);
    write_file("watch.json", "{\"folders\": [");
    const WatchList back = read_watch_file(path("watch.json"), &restored);
    EXPECT_TRUE(restored);
    ASSERT_EQ(back.folders.size(), 1u);
    EXPECT_EQ(back.folders[0].folder, path("下载"));

    ASSERT_TRUE(write_watch_file(path("watch.json"), list));
    WatchList huge = list;
    huge.folders[0].memory.old_kept_names = QStringList(200, QString(400000, QLatin1Char('x')));
    const Result<void> too_large = write_watch_file(path("watch.json"), huge);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), "文件过大");
    EXPECT_TRUE(read_watch_file(path("watch.json")).folders[0].memory.old_kept_names.isEmpty())
        << "the file that stood is kept";
}

}  // namespace
