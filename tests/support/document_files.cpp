#include "support/document_files.h"

#include <zlib.h>

#include <QHash>

namespace {

void put16(QByteArray& out, quint32 value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

QByteArray raw_deflate(const QByteArray& bytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))),
                   Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray xml(const QString& body) {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)") + body.toUtf8();
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

QByteArray zip_file(const QList<ZipMember>& members) {
    QByteArray out;
    QByteArray directory;
    for (const ZipMember& member : members) {
        const QByteArray name = member.name.toUtf8();
        const QByteArray packed = member.deflate ? raw_deflate(member.bytes) : member.bytes;
        const auto crc =
            static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(member.bytes.constData()),
                                       static_cast<uInt>(member.bytes.size())));
        const auto size = static_cast<quint32>(member.claimed_size >= 0 ? member.claimed_size
                                                                        : member.bytes.size());
        const auto offset = static_cast<quint32>(out.size());
        const quint32 method = member.deflate ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);  // names in UTF-8
        put16(out, method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<quint32>(packed.size()));
        put32(out, size);
        put16(out, static_cast<quint32>(name.size()));
        put16(out, 0);
        out += name;
        out += packed;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<quint32>(packed.size()));
        put32(directory, size);
        put16(directory, static_cast<quint32>(name.size()));
        put32(directory, 0);  // extra and comment
        put32(directory, 0);  // disk and internal attributes
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    const auto directory_offset = static_cast<quint32>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<quint32>(members.size()));
    put16(out, static_cast<quint32>(members.size()));
    put32(out, static_cast<quint32>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

QByteArray docx_file(const QStringList& paragraphs) {
    QString body;
    for (const QString& paragraph : paragraphs) {
        // Word splits a paragraph into runs: the halves come back as one text.
        const qsizetype half = paragraph.size() / 2;
        body += QStringLiteral(
                    "<w:p><w:r><w:t>%1</w:t></w:r><w:r><w:t xml:space=\"preserve\">%2"
                    "</w:t></w:r></w:p>")
                    .arg(escaped(paragraph.left(half)), escaped(paragraph.mid(half)));
    }
    return zip_file({
        {QStringLiteral("[Content_Types].xml"), xml(QStringLiteral("<Types/>"))},
        {QStringLiteral("word/document.xml"),
         xml(QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\"><w:body>%1</w:body></w:document>")
                 .arg(body))},
    });
}

QByteArray xlsx_file(const QStringList& cells) {
    QString strings;
    for (const QString& cell : cells) {
        strings += QStringLiteral("<si><t>%1</t></si>").arg(escaped(cell));
    }
    return zip_file({
        {QStringLiteral("xl/workbook.xml"), xml(QStringLiteral("<workbook/>"))},
        {QStringLiteral("xl/worksheets/sheet1.xml"), xml(QStringLiteral("<worksheet/>"))},
        {QStringLiteral("xl/sharedStrings.xml"),
         xml(QStringLiteral("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                            "main\">%1</sst>")
                 .arg(strings))},
    });
}

QByteArray pptx_file(const QStringList& slides) {
    QList<ZipMember> members;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        members.append({QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1),
                        xml(QStringLiteral("<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:r><a:t>%1"
                                           "</a:t></a:r></a:p></p:sld>")
                                .arg(escaped(slides[i])))});
    }
    return zip_file(members);
}

QByteArray odt_file(const QStringList& paragraphs) {
    QString body;
    for (const QString& paragraph : paragraphs) {
        body += QStringLiteral("<text:p>%1</text:p>").arg(escaped(paragraph));
    }
    return zip_file({
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", false},
        {QStringLiteral("content.xml"),
         xml(QStringLiteral("<office:document-content xmlns:office=\"o\" xmlns:text=\"t\">"
                            "<office:body><office:text>%1</office:text></office:body>"
                            "</office:document-content>")
                 .arg(body))},
    });
}

QByteArray ofd_file(const QList<QStringList>& pages,
                    const QList<std::pair<QString, QString>>& invoice_tags) {
    const QString ns = QStringLiteral("xmlns:ofd=\"http://www.ofdspec.org/2016\"");
    QList<ZipMember> members;
    members.append({QStringLiteral("OFD.xml"),
                    xml(QStringLiteral("<ofd:OFD %1 Version=\"1.1\" DocType=\"OFD\"><ofd:DocBody>"
                                       "<ofd:DocInfo/><ofd:DocRoot>Doc_0/Document.xml"
                                       "</ofd:DocRoot></ofd:DocBody></ofd:OFD>")
                            .arg(ns))});
    QString listed;
    int id = 1;
    QHash<QString, int> ids;  // a text to its object's ID, for the tags
    for (qsizetype p = 0; p < pages.size(); ++p) {
        listed += QStringLiteral("<ofd:Page ID=\"%1\" BaseLoc=\"Pages/Page_%2/Content.xml\"/>")
                      .arg(100 + p)
                      .arg(p);
        QString objects;
        for (const QString& text : pages[p]) {
            if (p == 0) {
                ids.insert(text, id);
            }
            objects += QStringLiteral(
                           "<ofd:TextObject ID=\"%1\" Boundary=\"0 0 100 10\" "
                           "Font=\"3\" Size=\"3\"><ofd:TextCode X=\"0\" Y=\"3\">%2"
                           "</ofd:TextCode></ofd:TextObject>")
                           .arg(id++)
                           .arg(escaped(text));
        }
        members.append({QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(p),
                        xml(QStringLiteral("<ofd:Page %1><ofd:Content><ofd:Layer ID=\"2\">%2"
                                           "</ofd:Layer></ofd:Content></ofd:Page>")
                                .arg(ns, objects))});
    }
    const QString tags_entry = invoice_tags.isEmpty() ? QString()
                                                      : QStringLiteral(
                                                            "<ofd:CustomTags>Tags/CustomTags.xml"
                                                            "</ofd:CustomTags>");
    members.append({QStringLiteral("Doc_0/Document.xml"),
                    xml(QStringLiteral("<ofd:Document %1><ofd:CommonData><ofd:MaxUnitID>999"
                                       "</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>%2"
                                       "</ofd:Pages>%3</ofd:Document>")
                            .arg(ns, listed, tags_entry))});
    if (!invoice_tags.isEmpty()) {
        members.append({QStringLiteral("Doc_0/Tags/CustomTags.xml"),
                        xml(QStringLiteral("<ofd:CustomTags %1><ofd:CustomTag NameSpace=\""
                                           "http://www.edrm.org.cn/schema/e-invoice/2019\" "
                                           "TypeID=\"invoice\"><ofd:FileLoc>CustomTag.xml"
                                           "</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>")
                                .arg(ns))});
        QString tagged;
        for (const auto& [tag, text] : invoice_tags) {
            tagged += QStringLiteral(
                          "<fp:%1><fp:ObjectRef PageRef=\"100\">%2</fp:ObjectRef>"
                          "</fp:%1>")
                          .arg(tag)
                          .arg(ids.value(text));
        }
        members.append({QStringLiteral("Doc_0/Tags/CustomTag.xml"),
                        xml(QStringLiteral("<fp:eInvoice xmlns:fp=\"http://www.edrm.org.cn/"
                                           "schema/e-invoice/2019\">%1</fp:eInvoice>")
                                .arg(tagged))});
    }
    return zip_file(members);
}

QByteArray pdf_file(const QStringList& pages, bool encrypted) {
    QList<QByteArray> objects;
    const int count = static_cast<int>(pages.size());
    const int font = 3 + 2 * count;
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    }
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) +
                   " >>");
    for (int i = 0; i < count; ++i) {
        const QByteArray stream = "BT /F1 12 Tf 72 720 Td (" + pages[i].toLatin1() + ") Tj ET";
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
            "/Font << /F1 " +
            QByteArray::number(font) + " 0 R >> >> /Contents " + QByteArray::number(4 + 2 * i) +
            " 0 R >>");
        objects.append("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" +
                       stream + "\nendstream");
    }
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (encrypted) {
        // RC4 40-bit; O and U of another password than the empty one.
        objects.append(
            "<< /Filter /Standard /V 1 /R 2 /P -4 "
            "/O <" +
            QByteArray(64, 'a') + "> /U <" + QByteArray(64, 'b') + "> >>");
    }
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R";
    if (encrypted) {
        out += " /Encrypt " + QByteArray::number(objects.size()) +
               " 0 R /ID [<0123456789abcdef"
               "0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
    }
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}
