#include "content/file_text.h"

#include <QDeadlineTimer>

#include <new>

#include "content/content_limits.h"
#include "content/content_problem.h"
#include "content/ofd_text.h"
#include "content/office_text.h"
#include "content/pdf_text.h"
#include "content/plain_text.h"
#include "content/xml_text.h"
#include "content/zip_archive.h"
#include "platform/read_only_file.h"

namespace {

enum class TextFormat : quint8 { none, plain, xml, office_open, open_document, ofd, pdf };

TextFormat format_of(const QString& extension) {
    static const QHash<QString, TextFormat> formats = {
        {QStringLiteral(".txt"), TextFormat::plain},
        {QStringLiteral(".md"), TextFormat::plain},
        {QStringLiteral(".csv"), TextFormat::plain},
        {QStringLiteral(".log"), TextFormat::plain},
        {QStringLiteral(".xml"), TextFormat::xml},
        {QStringLiteral(".docx"), TextFormat::office_open},
        {QStringLiteral(".xlsx"), TextFormat::office_open},
        {QStringLiteral(".pptx"), TextFormat::office_open},
        {QStringLiteral(".odt"), TextFormat::open_document},
        {QStringLiteral(".ods"), TextFormat::open_document},
        {QStringLiteral(".odp"), TextFormat::open_document},
        {QStringLiteral(".ofd"), TextFormat::ofd},
        {QStringLiteral(".pdf"), TextFormat::pdf},
    };
    const TextFormat format = formats.value(extension, TextFormat::none);
    return format == TextFormat::pdf && !pdf_text_available() ? TextFormat::none : format;
}

// The whole file, when it is no larger than the bound.
Result<QByteArray> whole_file(const ReadOnlyFile& file) {
    if (file.size() > MAX_PLAIN_BYTES) {
        return content_failure(ContentProblem::too_much_text);
    }
    QByteArray bytes(file.size(), Qt::Uninitialized);
    if (file.read_at(0, bytes.data(), bytes.size()) != bytes.size()) {
        return content_failure(ContentProblem::unreadable);
    }
    return bytes;
}

Result<QString> zipped_text(const ReadOnlyFile& file, TextFormat format, const QString& extension,
                            const QDeadlineTimer& deadline) {
    Result<ZipArchive> zip = ZipArchive::open(file);
    if (!zip) {
        return zip.failure();
    }
    switch (format) {
        case TextFormat::office_open:
            return office_open_xml_text(*zip, extension, deadline);
        case TextFormat::open_document:
            return open_document_text(*zip, deadline);
        default:
            return ofd_text(*zip, deadline);
    }
}

Result<QString> text_of(const NativePath& path, TextFormat format, const QString& extension) {
    const QDeadlineTimer deadline(MAX_READ_MS);
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
        return content_failure(ContentProblem::unreadable);
    }
    if (format == TextFormat::pdf) {
        return pdf_text(file, deadline);
    }
    if (format == TextFormat::plain || format == TextFormat::xml) {
        Result<QByteArray> bytes = whole_file(file);
        if (!bytes) {
            return bytes.failure();
        }
        if (format == TextFormat::xml) {
            return xml_text(*bytes, XmlTextStyle{{}, true});
        }
        DecodedText decoded = decode_plain_text(*bytes);
        if (decoded.too_long) {
            return content_failure(ContentProblem::too_much_text);
        }
        return std::move(decoded.text);
    }
    return zipped_text(file, format, extension, deadline);
}

}  // namespace

bool text_readable(const QString& lower_extension) {
    return format_of(lower_extension) != TextFormat::none;
}

Result<QString> read_file_text(const NativePath& path, const QString& lower_extension) {
    const TextFormat format = format_of(lower_extension);
    if (format == TextFormat::none) {
        return content_failure(ContentProblem::unreadable);
    }
    try {
        return text_of(path, format, lower_extension);
    } catch (const std::bad_alloc&) {
        return content_failure(ContentProblem::out_of_memory);
    } catch (...) {
        return content_failure(ContentProblem::damaged);
    }
}
