// Which folders a run may take as its source or target: never the system's own (the same ones a
// watch refuses), nor a target Windows cannot reach.
#include <QDir>

#include "core/sort/run_folders.h"
#include "core/watch/watch_refusal.h"
#include "support/temp_dir.h"

namespace {

using RunFoldersTest = TempDirTest;

TEST_F(RunFoldersTest, TheSystemsFoldersAreRefusedAsSourceOrTargetAsByTheWatch) {
    const QString mine = mkdir("下载");
    const QStringList system = {
#ifdef _WIN32
        "C:\\Windows\\System32",
        "c:/windows",
        "C:/Program Files/x",
        "C:\\ProgramData",
#else
        "/usr", "/usr/share", "/etc/", "/bin", "/lib",
#endif
    };
    for (const QString& folder : system) {
        SCOPED_TRACE(folder.toStdString());
        const Result<void> watchable = check_watchable(folder);
        ASSERT_FALSE(watchable);
        EXPECT_EQ(watchable.error(), "系统文件夹");
        for (const auto& [source, target] : {std::pair(folder, mine), std::pair(mine, folder)}) {
            const Result<void> allowed = check_run_folders(source, target);
            ASSERT_FALSE(allowed);
            EXPECT_EQ(allowed.error(), "不能整理系统文件夹：" + QDir::toNativeSeparators(folder));
        }
    }
#ifndef _WIN32
    EXPECT_TRUE(check_run_folders("/run/media/me/U盘/照片", mine)) << "a removable disk";
#endif
    EXPECT_TRUE(check_run_folders(mine, mine));
    EXPECT_TRUE(check_run_folders(mine, path("新的/目标")));
}

TEST_F(RunFoldersTest, ATargetWindowsCannotReachIsRefusedWithTheReason) {
    const QString mine = mkdir("下载");
    const struct {
        QString target;
        QString reason;
    } cases[] = {
        {path("trail_tgt."), "目标文件夹无效：Windows 不接受以点结尾的名称「trail_tgt.」"},
        {path("空格结尾 "), "目标文件夹无效：Windows 不接受以空格结尾的名称「空格结尾 」"},
        {path("点./里面"), "目标文件夹无效：Windows 不接受以点结尾的名称「点.」"},
        {path("CON"), "目标文件夹无效：Windows 保留的名称「CON」"},
        {path("整理后"), ""},
    };
    for (const auto& [target, reason] : cases) {
        const Result<void> allowed = check_run_folders(mine, target);
        EXPECT_EQ(allowed ? QString() : allowed.error(), reason) << target.toStdString();
    }
}

}  // namespace
