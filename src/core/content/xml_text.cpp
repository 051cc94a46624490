#include "content/xml_text.h"

#include <QXmlStreamReader>

#include "content/content_limits.h"
#include "content/content_problem.h"

Result<void> append_text(QString& text, const QString& more) {
    if (more.size() > MAX_TEXT_CHARS - text.size()) {
        return content_failure(ContentProblem::too_much_text);
    }
    text += more;
    return {};
}

Result<QString> xml_text(const QByteArray& document, const XmlTextStyle& style) {
    QXmlStreamReader xml(document);
    QString text;
    int inside_counted = 0;  // depth within elements of style.only
    bool line_open = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (!style.only.isEmpty() &&
                    (inside_counted > 0 || style.only.contains(xml.name()))) {
                    ++inside_counted;
                }
                break;
            case QXmlStreamReader::EndElement:
                if (inside_counted > 0) {
                    --inside_counted;
                }
                if (line_open && (style.every_element || style.line_ends.contains(xml.name()))) {
                    if (Result<void> added = append_text(text, QStringLiteral("\n")); !added) {
                        return added.failure();
                    }
                    line_open = false;
                }
                break;
            case QXmlStreamReader::Characters:
                // Spaces between words inside counted elements count; a document's indentation does
                // not.
                if (style.only.isEmpty() ? !xml.isWhitespace() : inside_counted > 0) {
                    if (Result<void> added = append_text(text, xml.text().toString()); !added) {
                        return added.failure();
                    }
                    line_open = true;
                }
                break;
            default:
                break;
        }
    }
    if (xml.hasError()) {
        return content_failure(ContentProblem::damaged);
    }
    return text;
}
