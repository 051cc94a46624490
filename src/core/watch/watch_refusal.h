#pragma once

#include <QString>

#include "model/result.h"

// Folders compared as the file system sees them: links resolved, "." and ".." steps and a
// trailing separator gone, and on Windows without regard to letter case. A folder that does not
// exist compares by its cleaned absolute path.
QString folder_key(const QString& folder);

// Whether a folder may be watched, or why not: the program's own folders (its history would be
// moved away), the root of a drive or mount point, and the system's folders. The reason is shown
// as "不能监视此文件夹：{reason}".
Result<void> check_watchable(const QString& folder);
