#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Documents built byte by byte for the tests of reading files' texts.

struct ZipMember {
    QString name;
    QByteArray bytes;
    bool deflate = true;
    qint64 claimed_size = -1;  // the unpacked size the headers say; -1: the true one
};
QByteArray zip_file(const QList<ZipMember>& members);

// A .docx of paragraphs, an .xlsx of shared texts, an .odt of paragraphs, a .pptx of slides.
QByteArray docx_file(const QStringList& paragraphs);
QByteArray xlsx_file(const QStringList& cells);
QByteArray odt_file(const QStringList& paragraphs);
QByteArray pptx_file(const QStringList& slides);

// An OFD of one page per text (each text one text object a line), optionally with the custom
// tags of the national e-invoice layout: tag name to the text (of the first page) it marks.
QByteArray ofd_file(const QList<QStringList>& pages,
                    const QList<std::pair<QString, QString>>& invoice_tags = {});

// A PDF of pages of ASCII text (a text layer in Helvetica); encrypted: a standard security
// handler whose password is not empty, so that it opens only with one.
QByteArray pdf_file(const QStringList& pages, bool encrypted = false);
