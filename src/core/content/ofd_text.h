#pragma once

#include <QDeadlineTimer>
#include <QString>

#include "model/result.h"

class ZipArchive;

// The text of an OFD document: the text objects (TextCode) of its first document's template
// pages and pages, in the order its Document.xml lists them, one a line; at most MAX_PAGES
// pages. A package without OFD.xml, or whose pages it names are missing, is damaged.
Result<QString> ofd_text(const ZipArchive& zip, const QDeadlineTimer& deadline);

// The member a location of an OFD package names, from the member it is read in: absolute
// ("/Doc_0/Pages/Page_0/Content.xml") or relative to that member's folder.
QString ofd_member(const QString& from, const QString& location);
