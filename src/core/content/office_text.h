#pragma once

#include <QDeadlineTimer>
#include <QString>

#include "model/result.h"

class ZipArchive;

// The text of an Office Open XML document (.docx, .xlsx, .pptx, by extension, lower case with its
// dot): the document's paragraphs, the workbook's shared texts, the slides' paragraphs in order
// (at most MAX_PAGES slides or sheets).
Result<QString> office_open_xml_text(const ZipArchive& zip, const QString& extension,
                                     const QDeadlineTimer& deadline);

// The text of an OpenDocument file (.odt, .ods, .odp): its content.xml's paragraphs.
Result<QString> open_document_text(const ZipArchive& zip, const QDeadlineTimer& deadline);
