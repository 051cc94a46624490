// Which folders a watch may take, and one folder under several spellings.
#include <QDir>
#include <QFile>

#include "core/platform/app_folders.h"
#include "core/watch/watch_file.h"
#include "core/watch/watch_refusal.h"
#include "support/temp_dir.h"

namespace {

using WatchRefusalTest = TempDirTest;

TEST_F(WatchRefusalTest, OwnSystemAndRootFoldersAreRefusedAUsersFoldersAreNot) {
    qputenv("ORDVALE_HOME", path("home").toUtf8());
    mkdir("home/config");
    mkdir("home/data/history");
    const struct {
        QString folder;
        QString reason;
    } cases[] = {
        {path("home/config"), "程序自己的文件夹"},
        {path("home/data/history"), "程序自己的文件夹"},
        {mkdir("下载"), ""},
#ifdef _WIN32
        {"C:/", "磁盘根目录"},
        {"C:\\Windows", "系统文件夹"},
        {"c:/windows/system32", "系统文件夹"},
        {"C:/Program Files", "系统文件夹"},
        {"C:/ProgramData", "系统文件夹"},
#else
        {"/", "磁盘根目录"},
        {"/usr", "系统文件夹"},
        {"/usr/share", "系统文件夹"},
        {"/etc/", "系统文件夹"},
        {"/var/tmp", "*"},  // a system folder, on some machines a mount point of its own
        {"/lib", "系统文件夹"},
        {"/proc", "*"},
#endif
    };
    for (const auto& [folder, reason] : cases) {
        const Result<void> watchable = check_watchable(folder);
        const QString refusal = watchable ? QString() : watchable.error();
        if (reason == "*") {
            EXPECT_TRUE(QStringList({"系统文件夹", "磁盘根目录"}).contains(refusal))
                << folder.toStdString();
        } else {
            EXPECT_EQ(refusal, reason) << folder.toStdString();
        }
    }
    // A user's home folder may be watched (where the machine gives one of its own).
    if (!QDir(QDir::homePath()).isRoot()) {
        EXPECT_TRUE(check_watchable(QDir::homePath()).has_value())
            << QDir::homePath().toStdString();
    }
    qunsetenv("ORDVALE_HOME");
}

// A trailing slash, a "." step, a link (and on Windows letter case) name the same folder; a
// watch list that names one folder twice keeps the first entry.
TEST_F(WatchRefusalTest, OneFolderUnderOtherSpellingsIsWatchedOnce) {
    const QString folder = mkdir("下载");
    QStringList spellings = {folder + "/", path("下载/../下载"), folder + "/."};
#ifdef _WIN32
    spellings.append(folder.toUpper());
#else
    ASSERT_TRUE(QFile::link(folder, path("link")));
    spellings.append(path("link"));
#endif
    for (const QString& other : spellings) {
        EXPECT_EQ(folder_key(other), folder_key(folder)) << other.toStdString();
    }
    EXPECT_NE(folder_key(mkdir("其他")), folder_key(folder));

    WatchList list;
    for (const QString& other : QStringList{folder} + spellings) {
        list.folders.push_back({other, {}, 30});
    }
    list.folders.push_back({path("其他"), {}, 30});
    ASSERT_TRUE(write_watch_file(path("watch.json"), list));
    const WatchList read = read_watch_file(path("watch.json"));
    ASSERT_EQ(read.folders.size(), 2u);
    EXPECT_EQ(read.folders[0].folder, folder);
    EXPECT_EQ(read.folders[1].folder, path("其他"));
}

}  // namespace
