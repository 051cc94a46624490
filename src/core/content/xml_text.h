#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "model/result.h"

// The character data of an XML document, in document order, bounded by MAX_TEXT_CHARS (fails
// past it) and by the document being well formed (fails as damaged). Where an element whose local
// name is one of line_ends closes, a line ends; with every_element, wherever any element closes
// after text (an invoice's fields, an OFD page's text objects). Only the character data of
// elements named in only (by local name) count, when any are named.
struct XmlTextStyle {
    QStringList line_ends = {};
    bool every_element = false;
    QStringList only = {};
};
Result<QString> xml_text(const QByteArray& document, const XmlTextStyle& style);

// Appends text to a reading's text, failing past MAX_TEXT_CHARS.
Result<void> append_text(QString& text, const QString& more);
