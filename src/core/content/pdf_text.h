#pragma once

#include <QDeadlineTimer>
#include <QString>

#include "model/result.h"

class ReadOnlyFile;

// Whether this build reads the text layer of PDF files (through Qt's PDF module, where the
// platform's build has it).
bool pdf_text_available();

// The text layer of a PDF file's pages, one page after another; at most MAX_PAGES pages. An
// encrypted file (one that asks for a password) fails as such; one the library cannot open as
// damaged; in a build without PDF reading every file fails as unreadable.
Result<QString> pdf_text(const ReadOnlyFile& file, const QDeadlineTimer& deadline);
