#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "model/file_item.h"
#include "model/progress.h"
#include "model/scan_report.h"

class PassOver;
class RuleBook;

// Lists a folder (with deep, its whole tree) into records, each with its category under the
// rules in force when it is reached: a rule change made from the progress callback is seen by
// the next file. Folders the rules fill are passed over in a deep scan; a file whose status
// cannot be read is left out with a printed line; a subfolder that cannot be read is named in the
// report with why. System files and downloads still being written
// are listed with the reason a run leaves them alone. Stops early when should_stop says so. The
// folders pass_over keeps out of scans are not entered; files of the program's own folder are
// listed as its own.
QList<FileItem> scan_folder(const QString& directory, bool deep, const RuleBook& rules,
                            const PassOver& pass_over, const ScanProgress& progress,
                            const std::function<bool()>& should_stop, ScanReport& report);

// "无法读取文件夹 {folder}：{reason}": a subfolder a deep scan could not read.
QString unreadable_folder_text(const UnreadableFolder& folder);
