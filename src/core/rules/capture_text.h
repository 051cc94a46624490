#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "model/content_facts.h"

// The part "{内容:名字}" of folder and name templates: the named group 名字 of the pattern over a
// file's text (content_matches) of the rule that took it.
inline const QString CAPTURE_PART_PREFIX = QStringLiteral("内容:");
inline constexpr qsizetype MAX_CAPTURE_CHARS = 64;

// A captured text as a name takes it: trimmed, characters Windows forbids in a name (and "/")
// replaced by "_", dots and blanks at its end dropped, at most MAX_CAPTURE_CHARS characters;
// "未知" for none or an empty one.
QString capture_text(const Captures* captures, const QString& name);
// Any text a part fills in from a file's content, cleaned as capture_text cleans.
QString part_text(const QString& raw);

// The parts of folder and name templates that an e-invoice's fields fill: {发票号码}
// {开票日期} {开票日期:年} {开票日期:月} {销售方} {购买方} {金额}.
enum class InvoicePart : quint8 { number, date, year, month, seller, buyer, amount };
std::optional<InvoicePart> invoice_part_of(QStringView name);
QStringList invoice_part_names();
// A part's name as a template writes it, without its braces ("销售方", "开票日期:年").
QString invoice_part_name(InvoicePart part);
// A part's text for an invoice ("未知" where it says none, or for none).
QString invoice_text(const InvoiceFields* invoice, InvoicePart part);

// The names of a template's {内容:名字} pieces (their literal), each once.
template <typename Pieces, typename Part>
QStringList capture_names_of(const Pieces& pieces, Part capture) {
    QStringList names;
    for (const auto& piece : pieces) {
        if (piece.part == capture && !names.contains(piece.literal)) {
            names.append(piece.literal);
        }
    }
    return names;
}

// The e-invoice parts a template's pieces take, each once, in their order.
template <typename Pieces, typename Part>
QList<InvoicePart> invoice_parts_of(const Pieces& pieces, Part invoice) {
    QList<InvoicePart> parts;
    for (const auto& piece : pieces) {
        const auto part = static_cast<InvoicePart>(piece.invoice_part);
        if (piece.part == invoice && !parts.contains(part)) {
            parts.append(part);
        }
    }
    return parts;
}
