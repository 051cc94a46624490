#include "sort/run_folders.h"

#include <QDir>
#include <QFileInfo>

#include "platform/system_folders.h"
#include "platform/windows_names.h"

Result<void> check_run_source(const QString& source) {
    if (!source.isEmpty() && is_system_folder(source)) {
        return Failure{
            FailureCode::invalid,
            QStringLiteral("不能整理系统文件夹：%1").arg(QDir::toNativeSeparators(source))};
    }
    return {};
}

Result<void> check_run_folders(const QString& source, const QString& target) {
    for (const QString& folder : {source, target}) {
        if (Result<void> allowed = check_run_source(folder); !allowed) {
            return allowed;
        }
    }
    const QString absolute = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    if (const QString problem = windows_path_problem(absolute); !problem.isEmpty()) {
        return Failure{FailureCode::invalid, QStringLiteral("目标文件夹无效：%1").arg(problem)};
    }
    return {};
}
