#include "content/invoice_fields.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "content/ofd_text.h"
#include "content/zip_archive.h"

namespace {

enum class Field : quint8 { number, date, seller, buyer, amount };

// The element and tag names of each field, of the layouts in use.
const QHash<QString, Field>& field_names() {
    static const QHash<QString, Field> names = {
        {QStringLiteral("InvoiceNumber"), Field::number},
        {QStringLiteral("InvoiceNo"), Field::number},
        {QStringLiteral("IssueTime"), Field::date},
        {QStringLiteral("IssueDate"), Field::date},
        {QStringLiteral("SellerName"), Field::seller},
        {QStringLiteral("BuyerName"), Field::buyer},
        {QStringLiteral("TotalTax-includedAmount"), Field::amount},
        {QStringLiteral("TaxInclusiveTotalAmount"), Field::amount},
    };
    return names;
}

void set_field(InvoiceFields& fields, Field field, const QString& value) {
    const QString text = value.simplified();
    if (text.isEmpty()) {
        return;
    }
    switch (field) {
        case Field::number:
            if (fields.number.isEmpty()) {
                fields.number = text;
            }
            break;
        case Field::date:
            if (!fields.date.isValid()) {
                fields.date = invoice_date(text);
            }
            break;
        case Field::seller:
            if (fields.seller.isEmpty()) {
                fields.seller = text;
            }
            break;
        case Field::buyer:
            if (fields.buyer.isEmpty()) {
                fields.buyer = text;
            }
            break;
        case Field::amount:
            if (fields.amount.isEmpty()) {
                fields.amount = text;
            }
            break;
    }
}

// The first text of an element of the given local name.
QString first_text(const QByteArray& document, QLatin1String name) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name) {
            return xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        }
    }
    return {};
}

// The tag files an OFD's custom tags list (CustomTags.xml's FileLoc), as members.
QStringList tag_files(const ZipArchive& zip, const QString& document,
                      const QDeadlineTimer& deadline) {
    const Result<QByteArray> body = zip.read(document, deadline);
    if (!body) {
        return {};
    }
    const QString tags = ofd_member(document, first_text(*body, QLatin1String("CustomTags")));
    const Result<QByteArray> listed = zip.read(tags, deadline);
    if (!listed) {
        return {};
    }
    QStringList files;
    QXmlStreamReader xml(*listed);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"FileLoc") {
            files.append(ofd_member(tags, xml.readElementText().trimmed()));
        }
    }
    return files;
}

// Text objects of a page by their ID.
void add_text_objects(const QByteArray& page, QHash<QString, QString>& texts) {
    QXmlStreamReader xml(page);
    QString object;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == u"TextObject") {
            object = xml.attributes().value(QStringLiteral("ID")).toString();
        } else if (token == QXmlStreamReader::StartElement && xml.name() == u"TextCode" &&
                   !object.isEmpty()) {
            texts[object] += xml.readElementText();
        }
    }
}

QString first_match(const QString& text, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

}  // namespace

QDate invoice_date(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("(\\d{4})\\s*[-年/.]?\\s*(\\d{1,2})\\s*[-月/.]?\\s*(\\d{1,2})"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

InvoiceFields invoice_fields_of_xml(const QByteArray& document) {
    InvoiceFields fields;
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto found = field_names().constFind(xml.name().toString());
        if (found != field_names().cend()) {
            set_field(fields, *found, xml.readElementText(QXmlStreamReader::SkipChildElements));
        }
    }
    return fields;
}

InvoiceFields invoice_fields_of_ofd(const ZipArchive& zip, const QDeadlineTimer& deadline) {
    InvoiceFields fields;
    const QString root = QStringLiteral("OFD.xml");
    const Result<QByteArray> entry = zip.read(root, deadline);
    if (!entry) {
        return fields;
    }
    const QString document = ofd_member(root, first_text(*entry, QLatin1String("DocRoot")));
    // The tag of each field, and the IDs of the text objects it names.
    QList<std::pair<Field, QString>> references;
    for (const QString& file : tag_files(zip, document, deadline)) {
        const Result<QByteArray> tags = zip.read(file, deadline);
        if (!tags) {
            continue;
        }
        QXmlStreamReader xml(*tags);
        std::optional<Field> field;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token != QXmlStreamReader::StartElement) {
                continue;
            }
            const auto found = field_names().constFind(xml.name().toString());
            if (found != field_names().cend()) {
                field = *found;
            } else if (xml.name() == u"ObjectRef" && field) {
                references.append({*field, xml.readElementText().trimmed()});
            }
        }
    }
    if (references.isEmpty()) {
        return fields;
    }
    const Result<QByteArray> body = zip.read(document, deadline);
    QHash<QString, QString> texts;
    if (body) {
        QXmlStreamReader xml(*body);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Page") {
                const QString page = ofd_member(
                    document, xml.attributes().value(QStringLiteral("BaseLoc")).toString());
                if (const Result<QByteArray> content = zip.read(page, deadline)) {
                    add_text_objects(*content, texts);
                }
                break;  // an invoice's fields lie on its first page
            }
        }
    }
    for (const auto& [field, id] : references) {
        set_field(fields, field, texts.value(id));
    }
    return fields;
}

InvoiceFields invoice_fields_of_text(const QString& text) {
    static const QRegularExpression number(QStringLiteral("发票号码\\s*[:：]?\\s*(\\d{8,20})"));
    static const QRegularExpression date(QStringLiteral(
        "开票日期\\s*[:：]?\\s*(\\d{4}\\s*[-年/.]\\s*\\d{1,2}\\s*[-月/.]\\s*\\d{1,2})"));
    static const QRegularExpression amount(QStringLiteral(
        "价税合计[\\s\\S]{0,40}?[（(]?小写[)）]?\\s*[:：]?\\s*[¥￥]?\\s*([\\d,]+(?:\\.\\d+)?)"));
    static const QRegularExpression any_amount(
        QStringLiteral("价税合计[^¥￥]{0,40}[¥￥]\\s*([\\d,]+(?:\\.\\d+)?)"));
    static const QRegularExpression seller(
        QStringLiteral("销售方\\s*名称\\s*[:：]\\s*([^\\s:：]+)"));
    static const QRegularExpression buyer(
        QStringLiteral("购买方\\s*名称\\s*[:：]\\s*([^\\s:：]+)"));
    static const QRegularExpression name(QStringLiteral("名\\s*称\\s*[:：]\\s*([^\\s:：]+)"));
    InvoiceFields fields;
    fields.number = first_match(text, number);
    fields.date = invoice_date(first_match(text, date));
    fields.amount = first_match(text, amount);
    if (fields.amount.isEmpty()) {
        fields.amount = first_match(text, any_amount);
    }
    fields.amount.remove(QLatin1Char(','));
    fields.seller = first_match(text, seller);
    fields.buyer = first_match(text, buyer);
    if ((fields.seller.isEmpty() || fields.buyer.isEmpty()) &&
        text.contains(QStringLiteral("购买方")) && text.contains(QStringLiteral("销售方"))) {
        // The printed layout: the buyer's block first, the seller's after it.
        QStringList names;
        for (const QRegularExpressionMatch& match : name.globalMatch(text)) {
            names.append(match.captured(1));
        }
        const bool buyer_first =
            text.indexOf(QStringLiteral("购买方")) < text.indexOf(QStringLiteral("销售方"));
        if (names.size() >= 2) {
            if (fields.buyer.isEmpty()) {
                fields.buyer = buyer_first ? names[0] : names[1];
            }
            if (fields.seller.isEmpty()) {
                fields.seller = buyer_first ? names[1] : names[0];
            }
        }
    }
    return fields;
}

InvoiceFields merged(InvoiceFields first, const InvoiceFields& second) {
    for (auto [field, other] :
         {std::pair{&first.number, &second.number}, std::pair{&first.seller, &second.seller},
          std::pair{&first.buyer, &second.buyer}, std::pair{&first.amount, &second.amount}}) {
        if (field->isEmpty()) {
            *field = *other;
        }
    }
    if (!first.date.isValid()) {
        first.date = second.date;
    }
    return first;
}
