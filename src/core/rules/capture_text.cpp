#include "rules/capture_text.h"

QString capture_text(const Captures* captures, const QString& name) {
    return part_text(captures == nullptr ? QString() : captures->value(name));
}

QString part_text(const QString& raw) {
    QString text = raw.simplified();
    for (QChar& c : text) {
        if (c.unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(c)) {
            c = QLatin1Char('_');
        }
    }
    if (text.size() > MAX_CAPTURE_CHARS) {
        // Never half a character of a pair.
        qsizetype cut = MAX_CAPTURE_CHARS;
        if (text[cut - 1].isHighSurrogate()) {
            --cut;
        }
        text.truncate(cut);
    }
    while (!text.isEmpty() &&
           (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))) {
        text.chop(1);
    }
    return text.isEmpty() ? QStringLiteral("未知") : text;
}

namespace {

const std::pair<QStringView, InvoicePart> INVOICE_PARTS[] = {
    {u"发票号码", InvoicePart::number},  {u"开票日期", InvoicePart::date},
    {u"开票日期:年", InvoicePart::year}, {u"开票日期:月", InvoicePart::month},
    {u"销售方", InvoicePart::seller},    {u"购买方", InvoicePart::buyer},
    {u"金额", InvoicePart::amount},
};

}  // namespace

std::optional<InvoicePart> invoice_part_of(QStringView name) {
    for (const auto& [known, part] : INVOICE_PARTS) {
        if (known == name) {
            return part;
        }
    }
    return std::nullopt;
}

QString invoice_part_name(InvoicePart part) {
    for (const auto& [known, each] : INVOICE_PARTS) {
        if (each == part) {
            return known.toString();
        }
    }
    return {};
}

QStringList invoice_part_names() {
    QStringList names;
    for (const auto& [known, part] : INVOICE_PARTS) {
        names.append(QStringLiteral("{%1}").arg(known));
    }
    return names;
}

QString invoice_text(const InvoiceFields* invoice, InvoicePart part) {
    if (invoice == nullptr) {
        return part_text({});
    }
    const QDate& date = invoice->date;
    switch (part) {
        case InvoicePart::number:
            return part_text(invoice->number);
        case InvoicePart::date:
            return part_text(date.isValid() ? date.toString(Qt::ISODate) : QString());
        case InvoicePart::year:
            return part_text(date.isValid() ? QString::number(date.year()) : QString());
        case InvoicePart::month:
            return part_text(date.isValid()
                                 ? QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'))
                                 : QString());
        case InvoicePart::seller:
            return part_text(invoice->seller);
        case InvoicePart::buyer:
            return part_text(invoice->buyer);
        case InvoicePart::amount:
            return part_text(invoice->amount);
    }
    return part_text({});
}
