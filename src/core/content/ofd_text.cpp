#include "content/ofd_text.h"

#include <QXmlStreamReader>

#include "content/content_limits.h"
#include "content/content_problem.h"
#include "content/xml_text.h"
#include "content/zip_archive.h"

namespace {

struct DocumentPages {
    QStringList templates;
    QStringList pages;
};

// What Document.xml lists: the BaseLoc of its TemplatePage and Page elements.
Result<DocumentPages> document_pages(const QByteArray& document) {
    QXmlStreamReader xml(document);
    DocumentPages listed;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QString location = xml.attributes().value(QStringLiteral("BaseLoc")).toString();
        if (location.isEmpty()) {
            continue;
        }
        if (xml.name() == QLatin1String("Page")) {
            listed.pages.append(location);
        } else if (xml.name() == QLatin1String("TemplatePage")) {
            listed.templates.append(location);
        }
        if (listed.pages.size() > MAX_PAGES) {
            return content_failure(ContentProblem::too_many_pages);
        }
    }
    if (xml.hasError()) {
        return content_failure(ContentProblem::damaged);
    }
    return listed;
}

// The first text of an element of the given local name.
QString first_element_text(const QByteArray& document, QLatin1String name) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name) {
            return xml.readElementText().trimmed();
        }
    }
    return {};
}

}  // namespace

QString ofd_member(const QString& from, const QString& location) {
    QString path = location;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/'))) {
        path = path.mid(1);
    } else {
        const qsizetype slash = from.lastIndexOf(QLatin1Char('/'));
        path = (slash < 0 ? QString() : from.left(slash + 1)) + path;
    }
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
        } else if (part != QLatin1String(".")) {
            parts.append(part);
        }
    }
    return parts.join(QLatin1Char('/'));
}

Result<QString> ofd_text(const ZipArchive& zip, const QDeadlineTimer& deadline) {
    const QString root = QStringLiteral("OFD.xml");
    Result<QByteArray> entry = zip.read(root, deadline);
    if (!entry) {
        return entry.failure();
    }
    const QString document_name =
        ofd_member(root, first_element_text(*entry, QLatin1String("DocRoot")));
    Result<QByteArray> document = zip.read(document_name, deadline);
    if (!document) {
        return document.failure();
    }
    Result<DocumentPages> listed = document_pages(*document);
    if (!listed) {
        return listed.failure();
    }
    const XmlTextStyle text_objects{
        {QStringLiteral("TextCode")}, false, {QStringLiteral("TextCode")}};
    QString text;
    for (const QString& location : listed->templates + listed->pages) {
        if (deadline.hasExpired()) {
            return content_failure(ContentProblem::too_slow);
        }
        Result<QByteArray> page = zip.read(ofd_member(document_name, location), deadline);
        if (!page) {
            return page.failure();
        }
        Result<QString> page_text = xml_text(*page, text_objects);
        if (!page_text) {
            return page_text.failure();
        }
        if (Result<void> added = append_text(text, *page_text); !added) {
            return added.failure();
        }
    }
    return text;
}
