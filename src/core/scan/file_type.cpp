#include "scan/file_type.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/read_only_file.h"
#include "rules/builtin_rules.h"
#include "rules/extension.h"

namespace {

using namespace std::string_view_literals;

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

// Plain text: valid UTF-8 (a character cut at the end of the head aside) without control
// characters other than white space; markup is left to the database.
bool looks_like_text(const QByteArray& head) {
    if (head.isEmpty() || head.startsWith('<') || head.startsWith("\xEF\xBB\xBF<")) {
        return false;
    }
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') {
            return false;
        }
    }
    qsizetype end = head.size();
    // A multi-byte character the 4 KiB cut in two is still text.
    for (qsizetype back = 1; back <= 3 && back <= head.size(); ++back) {
        const auto byte = static_cast<unsigned char>(head[head.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            if (byte >= 0xC0) {
                end = head.size() - back;
            }
            break;
        }
    }
    return QByteArrayView(head).first(end).isValidUtf8();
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

ContentType type_of(const QMimeType& type) {
    const QString suffix = type.preferredSuffix();
    return {kind_of(type), suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower()};
}

// A zip archive, or an office document packed as one: told by the names of its first entries.
ContentType zip_type(const QByteArray& head) {
    const struct {
        const char* entry;
        const char* suffix;
    } office[] = {{"word/", ".docx"},
                  {"xl/", ".xlsx"},
                  {"ppt/", ".pptx"},
                  {"application/vnd.oasis.opendocument.text", ".odt"},
                  {"application/vnd.oasis.opendocument.spreadsheet", ".ods"},
                  {"application/vnd.oasis.opendocument.presentation", ".odp"}};
    for (const auto& [entry, suffix] : office) {
        if (head.contains(entry)) {
            return {FileKind::document, QString::fromLatin1(suffix)};
        }
    }
    return {FileKind::archive, QStringLiteral(".zip")};
}

// A script by its first line ("#!/bin/sh", "#!/usr/bin/env python3"): code, whatever it runs.
ContentType script_type(const QByteArray& head) {
    const QByteArray line = head.left(head.indexOf('\n')).toLower();
    const struct {
        const char* interpreter;
        const char* suffix;
    } interpreters[] = {{"python", ".py"}, {"node", ".js"}, {"php", ".php"}};
    for (const auto& [interpreter, suffix] : interpreters) {
        if (line.contains(interpreter)) {
            return {FileKind::unknown, QString::fromLatin1(suffix)};
        }
    }
    return {FileKind::unknown, QStringLiteral(".sh")};
}

// The signatures of the common types, told from the first bytes at once; nothing where the
// database has to decide ("<" starts HTML, XML or SVG).
std::optional<ContentType> sniff(const QByteArray& head) {
    if (head.startsWith(QByteArray("PK\x03\x04", 4))) {
        return zip_type(head);
    }
    static const struct {
        std::string_view magic;  // with its NUL bytes, which a plain literal would end at
        qsizetype at;
        FileKind kind;
        const char* suffix;
    } signatures[] = {
        {"\xFF\xD8\xFF"sv, 0, FileKind::image, ".jpg"},
        {"\x89PNG\r\n\x1A\n"sv, 0, FileKind::image, ".png"},
        {"GIF87a"sv, 0, FileKind::image, ".gif"},
        {"GIF89a"sv, 0, FileKind::image, ".gif"},
        {"WEBP"sv, 8, FileKind::image, ".webp"},
        {"II*\0"sv, 0, FileKind::image, ".tif"},
        // Raw files whose TIFF header holds their maker's own number.
        {"IIU\0"sv, 0, FileKind::image, ".rw2"},
        {"IIRO"sv, 0, FileKind::image, ".orf"},
        {"IIRS"sv, 0, FileKind::image, ".orf"},
        {"MMOR"sv, 0, FileKind::image, ".orf"},
        {"MM\0*"sv, 0, FileKind::image, ".tif"},
        {"ftypheic"sv, 4, FileKind::image, ".heic"},
        {"ftypheix"sv, 4, FileKind::image, ".heic"},
        {"ftypmif1"sv, 4, FileKind::image, ".heif"},
        {"ftypavif"sv, 4, FileKind::image, ".avif"},
        {"ftypqt  "sv, 4, FileKind::video, ".mov"},
        {"ftypcrx "sv, 4, FileKind::image, ".cr3"},
        {"ftypM4A "sv, 4, FileKind::audio, ".m4a"},
        {"ftyp"sv, 4, FileKind::video, ".mp4"},
        {"\x1A\x45\xDF\xA3"sv, 0, FileKind::video, ".mkv"},
        {"AVI "sv, 8, FileKind::video, ".avi"},
        {"WAVE"sv, 8, FileKind::audio, ".wav"},
        {"ID3"sv, 0, FileKind::audio, ".mp3"},
        {"OggS"sv, 0, FileKind::audio, ".ogg"},
        {"fLaC"sv, 0, FileKind::audio, ".flac"},
        {"%PDF-"sv, 0, FileKind::document, ".pdf"},
        {"{\\rtf"sv, 0, FileKind::document, ".rtf"},
        {"Rar!\x1A\x07"sv, 0, FileKind::archive, ".rar"},
        {"7z\xBC\xAF\x27\x1C"sv, 0, FileKind::archive, ".7z"},
        {"\x1F\x8B"sv, 0, FileKind::archive, ".gz"},
        {"BZh"sv, 0, FileKind::archive, ".bz2"},
        {"\x28\xB5\x2F\xFD"sv, 0, FileKind::archive, ".zst"},
        {"ustar"sv, 257, FileKind::archive, ".tar"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, 0, FileKind::document, ".doc"},
        {"8BPS"sv, 0, FileKind::image, ".psd"},
        {"FLV\x01"sv, 0, FileKind::video, ".flv"},
        {"\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv, 0, FileKind::video, ".wmv"},
        {"\xFD"
         "7zXZ\0"sv,
         0, FileKind::archive, ".xz"},
    };
    for (const auto& signature : signatures) {
        const QByteArrayView magic(signature.magic.data(),
                                   static_cast<qsizetype>(signature.magic.size()));
        if (head.size() >= signature.at + magic.size() &&
            QByteArrayView(head).sliced(signature.at, magic.size()) == magic) {
            return ContentType{signature.kind, QString::fromLatin1(signature.suffix)};
        }
    }
    if (head.startsWith("#!")) {
        return script_type(head);
    }
    return looks_like_text(head)
               ? std::optional<ContentType>(ContentType{FileKind::document, QStringLiteral(".txt")})
               : std::nullopt;
}

// What each suffix ("*.ext" glob of the type database) says of a file: the type it names, or
// where several types share it and agree on their kind, that kind. Looked up here rather than
// through the database's name matching: that matches some globs with QRegularExpression, whose
// per-thread stack made a mingw-w64 build hang at exit once a worker thread had used it.
const QHash<QString, ContentType>& types_by_suffix() {
    static const QHash<QString, ContentType> table = [] {
        QHash<QString, QList<QMimeType>> all;
        for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
            for (const QString& suffix : type.suffixes()) {
                all[QLatin1Char('.') + suffix.toLower()].append(type);
            }
        }
        QHash<QString, ContentType> known;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it->size() == 1) {
                known.insert(it.key(), type_of(it->first()));
                continue;
            }
            const FileKind kind = kind_of(it->first());
            if (std::all_of(it->cbegin(), it->cend(),
                            [kind](const QMimeType& type) { return kind_of(type) == kind; })) {
                known.insert(it.key(), ContentType{kind, it.key()});
            }
        }
        return known;
    }();
    return table;
}

std::optional<ContentType> type_of_suffix(const QString& lower_extension) {
    const QHash<QString, ContentType>& table = types_by_suffix();
    const auto found = table.constFind(lower_extension);
    if (lower_extension.isEmpty() || found == table.cend()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace

std::optional<ContentType> type_by_name(const QString& name) {
    return type_of_suffix(name_extension(name).toLower());
}

void load_type_table() {
    static_cast<void>(types_by_suffix());
}

ContentType type_by_content(const NativePath& path, const QString& name) {
    QByteArray head(HEAD_BYTES, Qt::Uninitialized);
    const ReadOnlyFile file(path);
    const qint64 got = file.read_at(0, head.data(), HEAD_BYTES);
    head.truncate(std::max<qint64>(got, 0));
    if (const std::optional<ContentType> sniffed = sniff(head)) {
        return *sniffed;
    }
    // Every magic rule of the database, which costs some ten times the read: only for content
    // the common signatures do not tell.
    // The name was asked already (type_by_name): the data alone, without matching every glob
    // pattern again.
    static_cast<void>(name);
    const QMimeType type = QMimeDatabase().mimeTypeForData(head);
    return type.isDefault() ? ContentType{} : type_of(type);
}

FileKind kind_by_name(const QString& name) {
    const QString extension = name_extension(name).toLower();
    if (const FileKind listed = builtin_kind_of_extension(extension); listed != FileKind::unknown) {
        return listed;
    }
    const std::optional<ContentType> type = type_of_suffix(extension);
    return type ? type->kind : FileKind::unknown;
}
