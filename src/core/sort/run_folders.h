#pragma once

#include <QString>

#include "model/result.h"

// Whether a run may sort the files of source into target, or why not: a system folder as either
// ("不能整理系统文件夹：C:\Windows\System32"; its files belong to the system), or a target with a
// folder Windows cannot reach (a name ending in a dot or a space, a device name), which the run
// would make literally where neither Explorer nor other programs can open it.
Result<void> check_run_folders(const QString& source, const QString& target);

// The same for the folder to scan alone, before its target is known.
Result<void> check_run_source(const QString& source);
