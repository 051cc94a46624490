#include "scan/invoice_xml.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>

#include "platform/read_only_file.h"

namespace {

// Declarations, comments and a document type may come before the root element; they are short.
constexpr qint64 HEAD_LIMIT = 64 * 1024;

bool invoice_root(QStringView name) {
    return name.contains(u"invoice", Qt::CaseInsensitive) ||
           name.compare(u"CreditNote", Qt::CaseInsensitive) == 0 ||
           name.compare(u"FatturaElettronica", Qt::CaseInsensitive) == 0;
}

}  // namespace

bool is_invoice_xml(QByteArrayView head) {
    QXmlStreamReader reader(head.toByteArray());
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            return invoice_root(reader.name());
        }
    }
    return false;
}

bool is_invoice_xml_file(const NativePath& path) {
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
        return false;
    }
    QByteArray head(static_cast<qsizetype>(std::min(file.size(), HEAD_LIMIT)), Qt::Uninitialized);
    const qint64 read = file.read_at(0, head.data(), head.size());
    if (read <= 0) {
        return false;
    }
    head.truncate(static_cast<qsizetype>(read));
    return is_invoice_xml(head);
}
