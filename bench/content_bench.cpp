// Benchmarks of reading files' texts for the rules, and their baselines; bench/run drives them.
//   content_bench generate DIR N DOCS   N files of which DOCS are documents (.docx .odt .txt
//                                        .pdf .ofd, a page or two of text each) and the rest
//                                        photos' and archives' names of a few KiB
//   content_bench generate-pdfs DIR N   N PDFs of three pages of text
//   content_bench pdf-text DIR          seconds of reading the text of every .pdf in DIR
//   content_bench read-bytes DIR        seconds of reading every file of DIR whole (the bound)
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/content/file_text.h"
#include "core/platform/native_path.h"
#include "support/document_files.h"

#include "bench_support.h"

namespace {

using bench::Clock;
using bench::seconds_since;

using bench::write;

QStringList paragraphs(int i) {
    QStringList lines;
    for (int line = 0; line < 40; ++line) {
        lines.append(QStringLiteral("第 %1 行：本季度销售额与上季度相比有所增长，详见附表 %2。")
                         .arg(line)
                         .arg(i));
    }
    if (i % 10 == 0) {
        lines.append(QStringLiteral("发票号码：243120000001%1").arg(i, 8, 10, QLatin1Char('0')));
    }
    return lines;
}

QStringList pdf_pages(int i) {
    QString page;
    for (int line = 0; line < 40; ++line) {
        page += QStringLiteral("Line %1 of report %2: sales grew against the last quarter. ")
                    .arg(line)
                    .arg(i);
    }
    return {page, page, page};
}

int generate(const QString& dir, int count, int documents) {
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QString name;
        QByteArray bytes;
        if (i < documents) {
            switch (i % 5) {
                case 0:
                    name = QStringLiteral("报告%1.docx").arg(i), bytes = docx_file(paragraphs(i));
                    break;
                case 1:
                    name = QStringLiteral("纪要%1.odt").arg(i), bytes = odt_file(paragraphs(i));
                    break;
                case 2:
                    name = QStringLiteral("笔记%1.txt").arg(i);
                    bytes = paragraphs(i).join(u'\n').toUtf8();
                    break;
                case 3:
                    name = QStringLiteral("发票%1.ofd").arg(i), bytes = ofd_file({paragraphs(i)});
                    break;
                default:
                    name = QStringLiteral("scan%1.pdf").arg(i), bytes = pdf_file(pdf_pages(i));
                    break;
            }
        } else {
            name = (i % 2 == 0 ? QStringLiteral("IMG_%1.jpg") : QStringLiteral("backup_%1.zip"))
                       .arg(i);
            bytes = QByteArray(4096, static_cast<char>(i));
        }
        if (!write(dir + u'/' + name, bytes)) {
            return 1;
        }
    }
    return 0;
}

int generate_pdfs(const QString& dir, int count) {
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        if (!write(QStringLiteral("%1/report%2.pdf").arg(dir).arg(i), pdf_file(pdf_pages(i)))) {
            return 1;
        }
    }
    return 0;
}

int pdf_text(const QString& dir) {
    const auto start = Clock::now();
    qint64 characters = 0;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        const Result<QString> text = read_file_text(to_native(dir + u'/' + name), ".pdf");
        characters += text ? text->size() : 0;
    }
    std::printf("%.4f %lld\n", seconds_since(start), static_cast<long long>(characters));
    return characters > 0 ? 0 : 1;
}

int read_bytes(const QString& dir) {
    const auto start = Clock::now();
    qint64 bytes = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        QFile file(dir + u'/' + name);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll().size();
        }
    }
    std::printf("%.4f %lld\n", seconds_since(start), static_cast<long long>(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: content_bench generate|generate-pdfs|pdf-text|read-bytes DIR\n");
        return 2;
    }
    const std::string mode = argv[1];
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (mode == "generate" && argc == 5) {
        return generate(dir, std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (mode == "generate-pdfs" && argc == 4) {
        return generate_pdfs(dir, std::atoi(argv[3]));
    }
    if (mode == "pdf-text") {
        return pdf_text(dir);
    }
    if (mode == "read-bytes") {
        return read_bytes(dir);
    }
    return 2;
}
