#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

struct Known {
    int code;
    const char* text;
};

const Known ERRNO_TEXTS[] = {
    {EACCES, "没有权限"},         {EPERM, "没有权限"},        {ENOENT, "文件不存在"},
    {ENOSPC, "磁盘空间不足"},
#ifdef EDQUOT
    {EDQUOT, "磁盘配额已用完"},
#endif
    {ENAMETOOLONG, "文件名过长"}, {EROFS, "只读文件系统"},    {EEXIST, "文件已存在"},
    {ENOTDIR, "不是文件夹"},      {EISDIR, "是文件夹"},       {ENOTEMPTY, "文件夹不为空"},
    {EBUSY, "设备或资源忙"},      {EIO, "输入/输出错误"},     {EXDEV, "不在同一个磁盘上"},
    {EMFILE, "打开的文件过多"},   {ENFILE, "打开的文件过多"}, {EFBIG, "文件过大"},
    {ELOOP, "链接层数过多"},      {EINVAL, "参数无效"},       {ENOMEM, "内存不足"},
#ifdef ETXTBSY
    {ETXTBSY, "文件正被使用"},
#endif
};

}  // namespace

QString errno_text(int error) {
    for (const Known& known : ERRNO_TEXTS) {
        if (known.code == error) {
            return QString::fromUtf8(known.text);
        }
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_WIN
QString windows_error_text(unsigned long error) {
    static const struct {
        DWORD code;
        const char* text;
    } known[] = {
        {ERROR_ACCESS_DENIED, "没有权限"},
        {ERROR_FILE_NOT_FOUND, "文件不存在"},
        {ERROR_PATH_NOT_FOUND, "文件不存在"},
        {ERROR_DISK_FULL, "磁盘空间不足"},
        {ERROR_HANDLE_DISK_FULL, "磁盘空间不足"},
        {ERROR_FILENAME_EXCED_RANGE, "文件名过长"},
        {ERROR_WRITE_PROTECT, "只读文件系统"},
        {ERROR_SHARING_VIOLATION, "文件正被其他程序使用"},
        {ERROR_LOCK_VIOLATION, "文件正被其他程序使用"},
        {ERROR_ALREADY_EXISTS, "文件已存在"},
        {ERROR_FILE_EXISTS, "文件已存在"},
        {ERROR_DIR_NOT_EMPTY, "文件夹不为空"},
        {ERROR_NOT_SAME_DEVICE, "不在同一个磁盘上"},
        {ERROR_DIRECTORY, "不是文件夹"},
        {ERROR_INVALID_NAME, "文件名无效"},
        {ERROR_NOT_ENOUGH_MEMORY, "内存不足"},
        {ERROR_OUTOFMEMORY, "内存不足"},
    };
    for (const auto& entry : known) {
        if (entry.code == error) {
            return QString::fromUtf8(entry.text);
        }
    }
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed()
                              : QStringLiteral("错误 %1").arg(error);
    ::LocalFree(buffer);
    return text;
}
#endif

QString failure_text(FailureCode code, const QStringList& arguments) {
    const QString named = arguments.value(0);
    switch (code) {
        case FailureCode::target_gone:
            return QStringLiteral("目标文件夹已不存在：%1").arg(named);
        case FailureCode::not_recorded:
            return QStringLiteral("无法记录本次整理，未做任何改动：%1").arg(named);
        case FailureCode::record_stopped:
            return QStringLiteral("无法继续记录本次整理，已停止：%1").arg(named);
        case FailureCode::run_stopped:
            return QStringLiteral("整理已停止：%1").arg(named);
        default:
            return named;  // words made where the failure happened
    }
}

Failure failure_of(FailureCode code, QStringList arguments) {
    QString text = failure_text(code, arguments);
    return Failure{code, std::move(text), std::move(arguments)};
}
