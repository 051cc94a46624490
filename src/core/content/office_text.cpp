#include "content/office_text.h"

#include <QRegularExpression>

#include <algorithm>

#include "content/content_limits.h"
#include "content/content_problem.h"
#include "content/xml_text.h"
#include "content/zip_archive.h"

namespace {

// The members named folder/stem{N}.xml, by N.
QStringList numbered_members(const ZipArchive& zip, const QString& folder, const QString& stem) {
    const QRegularExpression pattern(
        QStringLiteral("^%1/%2(\\d+)\\.xml$")
            .arg(QRegularExpression::escape(folder), QRegularExpression::escape(stem)));
    QList<std::pair<qint64, QString>> found;
    for (const QString& name : zip.names()) {
        if (const QRegularExpressionMatch match = pattern.match(name); match.hasMatch()) {
            found.append({match.captured(1).left(12).toLongLong(), name});
        }
    }
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto& [number, name] : found) {
        names.append(name);
    }
    return names;
}

Result<QString> members_text(const ZipArchive& zip, const QStringList& names,
                             const XmlTextStyle& style, const QDeadlineTimer& deadline) {
    QString text;
    for (const QString& name : names) {
        if (deadline.hasExpired()) {
            return content_failure(ContentProblem::too_slow);
        }
        Result<QByteArray> bytes = zip.read(name, deadline);
        if (!bytes) {
            return bytes.failure();
        }
        Result<QString> part = xml_text(*bytes, style);
        if (!part) {
            return part.failure();
        }
        if (Result<void> added = append_text(text, *part); !added) {
            return added.failure();
        }
    }
    return text;
}

}  // namespace

Result<QString> office_open_xml_text(const ZipArchive& zip, const QString& extension,
                                     const QDeadlineTimer& deadline) {
    const XmlTextStyle runs{{QStringLiteral("p")}, false, {QStringLiteral("t")}};
    if (extension == QLatin1String(".docx")) {
        return members_text(zip, {QStringLiteral("word/document.xml")}, runs, deadline);
    }
    if (extension == QLatin1String(".pptx")) {
        const QStringList slides =
            numbered_members(zip, QStringLiteral("ppt/slides"), QStringLiteral("slide"));
        if (slides.size() > MAX_PAGES) {
            return content_failure(ContentProblem::too_many_pages);
        }
        return members_text(zip, slides, runs, deadline);
    }
    if (numbered_members(zip, QStringLiteral("xl/worksheets"), QStringLiteral("sheet")).size() >
        MAX_PAGES) {
        return content_failure(ContentProblem::too_many_pages);
    }
    const QString shared = QStringLiteral("xl/sharedStrings.xml");
    if (!zip.contains(shared)) {
        return QString();  // a workbook of numbers only
    }
    return members_text(zip, {shared},
                        XmlTextStyle{{QStringLiteral("si")}, false, {QStringLiteral("t")}},
                        deadline);
}

Result<QString> open_document_text(const ZipArchive& zip, const QDeadlineTimer& deadline) {
    return members_text(zip, {QStringLiteral("content.xml")},
                        XmlTextStyle{{QStringLiteral("p"), QStringLiteral("h")}}, deadline);
}
