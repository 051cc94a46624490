/*
 * Copies and moves single files without replacing a target that is already there, and creates the
 * folders they go into. Callers get a PlaceOutcome: done, target_exists with no text so that
 * another name can be tried, or failed with a message naming the path and the reason. On Linux a
 * move first tries an atomic rename, turns to copy and delete across file systems, and to a hard
 * link where the rename flag is not supported. Steps that fail after the target was made remove it
 * again, so the source stays the one copy.
 */
#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDateTime>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace {

QString describe(const QString& what, const QString& path, const QString& reason) {
    // The three-argument arg() substitutes in a single pass, so a path that itself contains "%3"
    // is left as it is.
    return QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(path), reason);
}

#ifndef Q_OS_WIN

QString errno_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor on scope exit.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Returns false with errno still set by the failing call, which fill_copy reads straight away.
bool copy_bytes(int from, int to) {
    bool use_range = true;
    while (true) {
        if (use_range) {
            // Null offsets make the kernel advance both descriptors' own positions, which lets the
            // read/write loop take over midway. Each call moves at most 1 GiB, so a 2.5 GiB file
            // needs at least three calls before the one that returns 0.
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            // These errors mean the kernel or file system can't do this kind of copy for this pair
            // of files; others, such as a full disk, end the copy.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EPERM) {
                return false;
            }
            use_range = false;  // not offered here; the plain loop carries on from this offset
        }
        char buffer[1 << 16];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept less than it was given: if 65536 bytes were read and 40000 written, the
        // next pass sends the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            written += put;
        }
    }
}

// Content, then permission bits and times. On failure returns the errno; the target stays open
// for the caller to clean up.
int fill_copy(int from, int to, const struct stat& status) {
    if (!copy_bytes(from, to)) {
        return errno;
    }
    // Set explicitly because the file was created as 0600; unlike the mode given to open, fchmod
    // is not narrowed by the umask.
    if (::fchmod(to, status.st_mode & 07777) != 0) {
        return errno;
    }
    // Times come after the content, since each write would set the modification time to now again.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(to, times) != 0) {
        return errno;
    }
    return 0;
}

PlaceOutcome copy_native(const QByteArray& source, const QByteArray& target,
                         const QString& source_text, const QString& target_text) {
    FdGuard from{::open(source.constData(), O_RDONLY | O_CLOEXEC)};
    if (from.fd < 0) {
        return {PlaceStatus::failed,
                describe(QStringLiteral("无法读取源文件"), source_text, errno_text(errno))};
    }
    struct stat status {};
    if (::fstat(from.fd, &status) != 0) {
        return {PlaceStatus::failed,
                describe(QStringLiteral("无法读取源文件"), source_text, errno_text(errno))};
    }
    // Opening a folder read-only succeeds, so it has to be caught here, before a target is
    // created. No call has failed at this point, hence the fixed EISDIR for the text.
    if (S_ISDIR(status.st_mode)) {
        return {PlaceStatus::failed,
                describe(QStringLiteral("源路径是文件夹"), source_text, errno_text(EISDIR))};
    }
    // O_EXCL makes the existence check and the creation one step, and it also refuses a dangling
    // link. Mode 0600 keeps the content private to the owner until fill_copy sets the source's
    // bits.
    const int to = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        if (errno == EEXIST) {
            return {PlaceStatus::target_exists, {}};
        }
        return {PlaceStatus::failed,
                describe(QStringLiteral("无法创建目标文件"), target_text, errno_text(errno))};
    }
    int error = fill_copy(from.fd, to, status);
    // Closed by hand rather than by FdGuard because close can report a delayed write error. An
    // earlier error is kept, being the first cause.
    if (::close(to) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(target.constData());
        return {PlaceStatus::failed,
                describe(QStringLiteral("复制文件失败"), source_text, errno_text(error))};
    }
    return {PlaceStatus::done, {}};
}

// For file systems that do not offer an atomic no-replace rename: a hard link cannot replace
// anything either.
PlaceOutcome link_then_unlink(const QByteArray& source, const QByteArray& target,
                              const QString& source_text) {
    if (::link(source.constData(), target.constData()) != 0) {
        if (errno == EEXIST) {
            return {PlaceStatus::target_exists, {}};
        }
        return {PlaceStatus::failed,
                describe(QStringLiteral("移动文件失败"), source_text, errno_text(errno))};
    }
    if (::unlink(source.constData()) != 0) {
        // Saved before the clean-up, whose own unlink could overwrite errno.
        const int error = errno;
        ::unlink(target.constData());
        return {PlaceStatus::failed,
                describe(QStringLiteral("移动文件失败"), source_text, errno_text(error))};
    }
    return {PlaceStatus::done, {}};
}

#endif

}  // namespace

#ifdef Q_OS_WIN

PlaceOutcome copy_file_no_replace(const QString& source, const QString& target) {
    // exists() follows links, so a link whose destination is gone needs the second test to count
    // as taken.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        return {PlaceStatus::target_exists, {}};
    }
    QFile from(source);
    if (!from.copy(target)) {
        return {PlaceStatus::failed,
                describe(QStringLiteral("复制文件失败"), source, from.errorString())};
    }
    QFile to(target);
    const QFileInfo info(source);
    to.setPermissions(info.permissions());
    // setFileTime works only on an open file.
    if (to.open(QIODevice::ReadWrite)) {
        to.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        to.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
    return {PlaceStatus::done, {}};
}

PlaceOutcome move_file_no_replace(const QString& source, const QString& target) {
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        return {PlaceStatus::target_exists, {}};
    }
    QFile from(source);
    // QFile::rename falls back to copying and removing the source when a plain rename isn't
    // possible, for example between drives.
    if (!from.rename(target)) {
        return {PlaceStatus::failed,
                describe(QStringLiteral("移动文件失败"), source, from.errorString())};
    }
    return {PlaceStatus::done, {}};
}

bool path_taken(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

#else

PlaceOutcome copy_file_no_replace(const QString& source, const QString& target) {
    return copy_native(QFile::encodeName(source), QFile::encodeName(target), source, target);
}

PlaceOutcome move_file_no_replace(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return {PlaceStatus::done, {}};
    }
    switch (errno) {
        case EEXIST:
            return {PlaceStatus::target_exists, {}};
        case EXDEV: {
            PlaceOutcome copied = copy_native(from, to, source, target);
            // Also passes on target_exists, so a name taken in the meantime is reported as in the
            // rename case.
            if (copied.status != PlaceStatus::done) {
                return copied;
            }
            // The source goes only after a complete copy. If it can't be deleted, the copy is
            // withdrawn, so a failed move doesn't leave the file in two places.
            if (::unlink(from.constData()) != 0) {
                const int error = errno;
                ::unlink(to.constData());
                return {PlaceStatus::failed,
                        describe(QStringLiteral("无法删除源文件"), source, errno_text(error))};
            }
            return {PlaceStatus::done, {}};
        }
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return link_then_unlink(from, to, source);
        default:
            return {PlaceStatus::failed,
                    describe(QStringLiteral("移动文件失败"), source, errno_text(errno))};
    }
}

// lstat looks at the link itself, so a dangling link counts as taken.
bool path_taken(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

#endif

// Returns an empty string on success and the error text otherwise. A link to a folder passes as a
// folder, because isDir follows links.
QString ensure_directory(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return {};
    }
    if (info.exists() || info.isSymLink()) {
        return describe(QStringLiteral("无法创建文件夹"), path,
                        QStringLiteral("同名文件已存在，不是文件夹"));
    }
#ifdef Q_OS_WIN
    const std::filesystem::path native(path.toStdWString());
#else
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
#endif
    std::error_code error;
    // The bool result is no guide, as it is also false when the folder already exists; only the
    // error code tells failure. Missing parents are created too.
    std::filesystem::create_directories(native, error);
    if (error) {
        return describe(QStringLiteral("无法创建文件夹"), path,
                        QString::fromLocal8Bit(error.message().c_str()));
    }
    return {};
}
