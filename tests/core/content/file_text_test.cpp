#include <QStringEncoder>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/content/content_limits.h"
#include "core/content/content_problem.h"
#include "core/content/file_text.h"
#include "core/content/pdf_text.h"
#include "core/platform/native_path.h"
#include "support/document_files.h"
#include "support/temp_dir.h"

namespace {

using FileTextTest = TempDirTest;

// "发票号码：12345678 购买方" in GBK, as a Chinese Windows's Notepad saved it.
const QByteArray GBK_TEXT =
    "\xb7\xa2\xc6\xb1\xba\xc5\xc2\xeb\xa3\xba\x31\x32\x33\x34\x35\x36\x37\x38\x20\xb9"
    "\xba\xc2\xf2\xb7\xbd";

QByteArray utf16_with_mark(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

QStringList many(int count, const QString& text) {
    QStringList pages;
    for (int i = 0; i < count; ++i) {
        pages.append(text);
    }
    return pages;
}

struct Readable {
    const char* name;
    QByteArray bytes;
    const char* expected;  // a part of the text
};

TEST_F(FileTextTest, EachFormatGivesItsText) {
    QList<Readable> cases = {
        {"笔记.txt", QStringLiteral("销售方名称：上海某某有限公司").toUtf8(), "上海某某有限公司"},
        {"旧笔记.txt", GBK_TEXT, "发票号码：12345678 购买方"},
        {"宽字符.txt", utf16_with_mark(QStringLiteral("增值税电子普通发票")), "增值税电子普通发票"},
        {"合同.docx", docx_file({QStringLiteral("甲方：某某公司"), QStringLiteral("合同金额")}),
         "甲方：某某公司\n合同金额"},
        {"报表.xlsx", xlsx_file({QStringLiteral("季度"), QStringLiteral("发票合计")}), "发票合计"},
        {"讲稿.pptx", pptx_file({QStringLiteral("第一页"), QStringLiteral("第二页")}),
         "第一页\n第二页"},
        {"会议.odt", odt_file({QStringLiteral("会议纪要"), QStringLiteral("出席")}),
         "会议纪要\n出席"},
        {"发票.ofd",
         ofd_file({{QStringLiteral("电子发票（普通发票）"), QStringLiteral("发票号码"),
                    QStringLiteral("24312000000112345678")}}),
         "发票号码\n24312000000112345678"},
        {"发票.xml",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><EInvoice><TaxSupervisionInfo>"
                        "<InvoiceNumber>24312000000112345678</InvoiceNumber>"
                        "</TaxSupervisionInfo><SellerInformation><SellerName>上海某某有限公司"
                        "</SellerName></SellerInformation></EInvoice>")
             .toUtf8(),
         "24312000000112345678\n上海某某有限公司"},
    };
    if (pdf_text_available()) {
        cases.append({"invoice.pdf", pdf_file({"Invoice No 2024", "Total 88.00"}), "Total 88.00"});
    }
    for (const Readable& file : cases) {
        SCOPED_TRACE(file.name);
        const QString name = QString::fromUtf8(file.name);
        const QString extension = name.mid(name.lastIndexOf(u'.'));
        ASSERT_TRUE(text_readable(extension));
        const Result<QString> text =
            read_file_text(to_native(write_file(name, file.bytes)), extension);
        ASSERT_TRUE(text) << text.error().toStdString();
        EXPECT_TRUE(text->contains(QString::fromUtf8(file.expected))) << text->toStdString();
    }
}

#ifndef Q_OS_WIN
// A PDF is read through the file the reader opened, so that a name that is no valid UTF-8 (a
// byte name, which no text path gives back) reads too.
TEST_F(FileTextTest, APdfUnderAByteNameIsRead) {
    if (!pdf_text_available()) {
        GTEST_SKIP() << "this build reads no PDF text";
    }
    const NativePath byte_name = to_native(path("")) + "/\xb7\xa2\xc6\xb1.pdf";
    const QByteArray bytes = pdf_file({"Invoice No 2024"});
    FILE* file = std::fopen(byte_name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.constData(), 1, bytes.size(), file), size_t(bytes.size()));
    std::fclose(file);
    const Result<QString> text = read_file_text(byte_name, ".pdf");
    ASSERT_TRUE(text) << text.error().toStdString();
    EXPECT_TRUE(text->contains("Invoice No 2024")) << text->toStdString();
}
#endif

// Files past a bound, encrypted or damaged give why, and only that file fails.
TEST_F(FileTextTest, FilesPastABoundOrDamagedSayWhy) {
    // 17 MiB of zeros packs into some kilobytes: a zip bomb whose headers tell the truth, and
    // one whose headers lie about its size.
    const QByteArray zeros(17 * 1024 * 1024, '\0');
    const QByteArray ofd = ofd_file({{QStringLiteral("发票号码")}});
    QByteArray truncated_ofd = ofd.left(ofd.size() - 30);
    QByteArray flipped_ofd = ofd;
    flipped_ofd[60] = static_cast<char>(flipped_ofd[60] ^ 0x55);
    QList<ZipMember> crowd;
    for (int i = 0; i < 2001; ++i) {
        crowd.append({QStringLiteral("f%1").arg(i), "x", false});
    }
    struct Refused {
        const char* name;
        QByteArray bytes;
        ContentProblem problem;
    };
    QList<Refused> cases = {
        {"炸弹.docx", zip_file({{QStringLiteral("word/document.xml"), zeros}}),
         ContentProblem::member_too_large},
        {"谎报.docx", zip_file({{QStringLiteral("word/document.xml"), zeros, true, 100}}),
         ContentProblem::damaged},
        {"截断.ofd", truncated_ofd, ContentProblem::damaged},
        {"损坏.ofd", flipped_ofd, ContentProblem::damaged},
        {"无页.ofd",
         zip_file(
             {{QStringLiteral("OFD.xml"), "<OFD><DocRoot>Doc_0/Document.xml</DocRoot></OFD>"}}),
         ContentProblem::damaged},
        {"众多.xlsx", zip_file(crowd), ContentProblem::too_many_members},
        {"长篇.pptx", pptx_file(many(51, QStringLiteral("页"))), ContentProblem::too_many_pages},
        {"不是压缩包.docx", "PK but nothing else", ContentProblem::damaged},
        {"坏的.xml", "<a><b></a>", ContentProblem::damaged},
    };
    if (pdf_text_available()) {
        cases.append({"secret.pdf", pdf_file({"Secret"}, true), ContentProblem::encrypted});
        cases.append({"long.pdf", pdf_file(many(300, QStringLiteral("Page"))),
                      ContentProblem::too_many_pages});
        cases.append({"broken.pdf", "%PDF-1.4\n1 0 obj garbage", ContentProblem::damaged});
    }
    for (const Refused& file : cases) {
        SCOPED_TRACE(file.name);
        const QString name = QString::fromUtf8(file.name);
        const QString extension = name.mid(name.lastIndexOf(u'.'));
        const Result<QString> text =
            read_file_text(to_native(write_file(name, file.bytes)), extension);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), content_problem_text(file.problem));
    }
    EXPECT_EQ(content_problem_text(ContentProblem::too_many_pages),
              QStringLiteral("内容未读完：超过 50 页"));
    EXPECT_EQ(content_problem_text(ContentProblem::encrypted),
              QStringLiteral("无法读取内容：已加密"));
}

TEST_F(FileTextTest, ATextPastTheBoundIsNotReadWhole) {
    const QByteArray long_text(MAX_PLAIN_BYTES / 4 * 3, 'a');  // fits in bytes, not in text
    const Result<QString> text = read_file_text(to_native(write_file("长.txt", long_text)), ".txt");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), content_problem_text(ContentProblem::too_much_text));
    EXPECT_FALSE(text_readable(".jpg"));
}

}  // namespace
