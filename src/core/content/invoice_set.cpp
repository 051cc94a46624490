#include "content/invoice_set.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include "content/content_limits.h"
#include "content/file_text.h"
#include "content/invoice_fields.h"
#include "content/zip_archive.h"
#include "platform/native_path.h"
#include "platform/read_only_file.h"

namespace {

const QString XML = QStringLiteral(".xml");
const QString OFD = QStringLiteral(".ofd");
const QString PDF = QStringLiteral(".pdf");

InvoiceFields xml_fields(const NativePath& path) {
    const ReadOnlyFile file(path);
    if (!file.is_open() || file.size() > MAX_PLAIN_BYTES) {
        return {};
    }
    QByteArray bytes(file.size(), Qt::Uninitialized);
    if (file.read_at(0, bytes.data(), bytes.size()) != bytes.size()) {
        return {};
    }
    return invoice_fields_of_xml(bytes);
}

InvoiceFields ofd_tag_fields(const NativePath& path) {
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
        return {};
    }
    const Result<ZipArchive> zip = ZipArchive::open(file);
    return zip ? invoice_fields_of_ofd(*zip, QDeadlineTimer(MAX_READ_MS)) : InvoiceFields{};
}

InvoiceFields text_fields(const NativePath& path, const QString& extension) {
    const Result<QString> text = read_file_text(path, extension);
    return text ? invoice_fields_of_text(*text) : InvoiceFields{};
}

bool complete(const InvoiceFields& fields) {
    return !fields.number.isEmpty() && fields.date.isValid() && !fields.seller.isEmpty() &&
           !fields.buyer.isEmpty() && !fields.amount.isEmpty();
}

}  // namespace

bool invoice_extension(const QString& lower_extension) {
    return lower_extension == XML || lower_extension == OFD || lower_extension == PDF;
}

InvoiceFields invoice_set_fields(const QString& path, const NativePath& native) {
    const QFileInfo info(path);
    const QString extension = QLatin1Char('.') + info.suffix().toLower();
    // The set's members, by the file's own stem; the file itself as it is opened.
    const auto member = [&](const QString& ext) -> std::optional<NativePath> {
        if (ext == extension) {
            return native.empty() ? to_native(path) : native;
        }
        if (!native.empty()) {
            return std::nullopt;
        }
        for (const QString& spelt : {ext, ext.toUpper()}) {
            const QString sibling =
                info.path() + QLatin1Char('/') + info.completeBaseName() + spelt;
            if (QFileInfo(sibling).isFile()) {
                return to_native(sibling);
            }
        }
        return std::nullopt;
    };
    InvoiceFields fields;
    if (const std::optional<NativePath> xml = member(XML)) {
        fields = xml_fields(*xml);
    }
    const std::optional<NativePath> ofd = member(OFD);
    if (ofd && !complete(fields)) {
        fields = merged(fields, ofd_tag_fields(*ofd));
    }
    for (const QString& ext : {OFD, PDF}) {
        if (complete(fields)) {
            break;
        }
        if (const std::optional<NativePath> printed = member(ext)) {
            fields = merged(fields, text_fields(*printed, ext));
        }
    }
    return fields;
}
