#include "scan/file_type.h"

#include <QByteArray>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

#include "platform/read_only_file.h"

namespace {

constexpr qint64 HEAD_BYTES = 4096;

bool is_document(const QString& name) {
    static const QSet<QString> documents = {"application/pdf",
                                            "application/msword",
                                            "application/vnd.ms-excel",
                                            "application/vnd.ms-powerpoint",
                                            "application/rtf",
                                            "text/rtf",
                                            "text/plain"};
    return documents.contains(name) ||
           name.startsWith(QStringLiteral("application/vnd.openxmlformats-officedocument.")) ||
           name.startsWith(QStringLiteral("application/vnd.oasis.opendocument."));
}

bool is_archive(const QString& name) {
    static const QSet<QString> archives = {"application/zip",
                                           "application/x-7z-compressed",
                                           "application/vnd.rar",
                                           "application/x-rar",
                                           "application/x-tar",
                                           "application/gzip",
                                           "application/x-bzip2",
                                           "application/x-xz",
                                           "application/zstd",
                                           "application/x-compressed-tar",
                                           "application/x-bzip2-compressed-tar",
                                           "application/x-xz-compressed-tar",
                                           "application/x-zstd-compressed-tar",
                                           "application/x-lzma",
                                           "application/x-cpio",
                                           "application/vnd.ms-cab-compressed"};
    return archives.contains(name);
}

// Documents are asked first: office files are zip archives inside.
FileKind kind_of(const QMimeType& type) {
    const QString name = type.name();
    if (is_document(name)) {
        return FileKind::document;
    }
    if (name.startsWith(QStringLiteral("image/"))) {
        return FileKind::image;
    }
    if (name.startsWith(QStringLiteral("video/"))) {
        return FileKind::video;
    }
    if (name.startsWith(QStringLiteral("audio/"))) {
        return FileKind::audio;
    }
    return is_archive(name) ? FileKind::archive : FileKind::unknown;
}

}  // namespace

ContentType type_by_content(const NativePath& path, const QString& name) {
    QByteArray head(HEAD_BYTES, Qt::Uninitialized);
    const ReadOnlyFile file(path);
    const qint64 got = file.read_at(0, head.data(), HEAD_BYTES);
    head.truncate(std::max<qint64>(got, 0));
    // The database is safe to use from any thread.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, head);
    if (type.isDefault()) {
        return {};
    }
    const QString suffix = type.preferredSuffix();
    return {kind_of(type), suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower()};
}

FileKind kind_by_name(const QString& name) {
    return kind_of(QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension));
}
