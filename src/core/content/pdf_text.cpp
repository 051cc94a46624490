#include "content/pdf_text.h"

#include "content/content_limits.h"
#include "content/content_problem.h"
#include "content/xml_text.h"
#include "platform/read_only_file.h"

#ifdef ORDVALE_HAS_PDF
#include <QIODevice>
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

// The opened file as the PDF library reads it: at offsets, through the file's own handle (no
// second opening by a name, which a byte name would not survive), a block at a time.
class OpenedFileDevice : public QIODevice {
  public:
    explicit OpenedFileDevice(const ReadOnlyFile& file) : file(file) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file.size(); }

  protected:
    qint64 readData(char* data, qint64 count) override { return file.read_at(pos(), data, count); }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    const ReadOnlyFile& file;
};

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

Result<QString> pdf_text(const ReadOnlyFile& file, const QDeadlineTimer& deadline) {
#ifdef ORDVALE_HAS_PDF
    keep_library_started();
    OpenedFileDevice device(file);
    QPdfDocument document;
    document.load(&device);
    switch (document.error()) {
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
    Q_UNUSED(file);
    Q_UNUSED(deadline);
    return content_failure(ContentProblem::unreadable);
#endif
}
