#include "content/pdf_text.h"

#include "content/content_limits.h"
#include "content/content_problem.h"
#include "content/xml_text.h"

#ifdef ORDVALE_HAS_PDF
#include <QPdfDocument>
#include <QPdfSelection>
#endif

bool pdf_text_available() {
#ifdef ORDVALE_HAS_PDF
    return true;
#else
    return false;
#endif
}

#ifdef ORDVALE_HAS_PDF
namespace {

// Qt starts the PDF library with its first document and ends it with its last, and each start
// looks through every system font again: most of a small PDF's reading. One document kept for
// the life of the process keeps the library started. Never destroyed: the library ends with
// the process.
void keep_library_started() {
    static const QPdfDocument* const kept = new QPdfDocument();
    Q_UNUSED(kept);
}

}  // namespace
#endif

Result<QString> pdf_text(const QString& path, const QDeadlineTimer& deadline) {
#ifdef ORDVALE_HAS_PDF
    keep_library_started();
    QPdfDocument document;
    switch (document.load(path)) {
        case QPdfDocument::Error::None:
            break;
        case QPdfDocument::Error::IncorrectPassword:
            return content_failure(ContentProblem::encrypted);
        case QPdfDocument::Error::FileNotFound:
        case QPdfDocument::Error::InvalidFileFormat:
        case QPdfDocument::Error::UnsupportedSecurityScheme:
        case QPdfDocument::Error::DataNotYetAvailable:
        case QPdfDocument::Error::Unknown:
            return content_failure(ContentProblem::damaged);
    }
    if (document.pageCount() > MAX_PAGES) {
        return content_failure(ContentProblem::too_many_pages);
    }
    QString text;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (deadline.hasExpired()) {
            return content_failure(ContentProblem::too_slow);
        }
        if (Result<void> added = append_text(text, document.getAllText(page).text() + u'\n');
            !added) {
            return added.failure();
        }
    }
    return text;
#else
    Q_UNUSED(path);
    Q_UNUSED(deadline);
    return content_failure(ContentProblem::unreadable);
#endif
}
