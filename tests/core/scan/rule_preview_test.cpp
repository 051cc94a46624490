#include <QFile>

#include <gtest/gtest.h>

#include "core/scan/rule_preview.h"
#include "support/document_files.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

using RulePreviewTest = TempDirTest;

const QByteArray INVOICE_XML =
    QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EInvoice><TaxSupervisionInfo>"
        "<InvoiceNumber>24312000000112345678</InvoiceNumber></TaxSupervisionInfo>"
        "<SellerInformation><SellerName>上海某某有限公司</SellerName>"
        "</SellerInformation></EInvoice>")
        .toUtf8();

ConditionRule rule_of(const QStringList& words, const QString& folder) {
    ConditionRule rule;
    rule.name = QStringLiteral("预览");
    rule.content_contains = words;
    rule.folder = folder;
    return rule;
}

// What a rule takes of a scan: files it holds for, with the folder it makes and the values its
// template takes; files the scan leaves alone count for none; the first 20 are listed.
TEST_F(RulePreviewTest, CountsWhatTheRuleTakesAndSaysWhatDecided) {
    write_file("d/invoice.xml", INVOICE_XML);
    // A document open in its editor (its lock file beside it) is left alone, as the scan says.
    write_file("d/~$报告.docx", "lock");
    write_file("d/报告.docx", docx_file({QStringLiteral("上海某某有限公司")}));
    for (int i = 0; i < 24; ++i) {
        write_file(QString("d/笔记%1.txt").arg(i), "上海某某有限公司 的发票");
    }
    const QList<FileItem> files = TestEngine().scan(path("d"));
    ASSERT_TRUE(std::any_of(files.begin(), files.end(), [](const FileItem& item) {
        return item.name == "报告.docx" && item.left_alone == LeftAlone::editing;
    }));
    PreviewTexts texts;

    const RulePreview sellers =
        preview_rule(rule_of({"上海某某"}, "发票/{销售方}"), files, 0, texts, {});
    EXPECT_EQ(sellers.count, 25);
    ASSERT_EQ(sellers.first.size(), MAX_PREVIEWED_FILES);
    const auto invoice =
        std::find_if(sellers.first.begin(), sellers.first.end(),
                     [](const PreviewedFile& file) { return file.name == "invoice.xml"; });
    ASSERT_NE(invoice, sellers.first.end());
    EXPECT_EQ(invoice->folder, "发票/上海某某有限公司");
    EXPECT_EQ(invoice->matched, QStringList({"内容包含「上海某某」", "销售方 = 上海某某有限公司"}));

    // The kept texts answer new words: the files, gone now, are not read again.
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(QFile::remove(path(QString("d/笔记%1.txt").arg(i))));
    }
    const RulePreview again = preview_rule(rule_of({"发票"}, "票"), files, 0, texts, {});
    EXPECT_EQ(again.count, 24);
    EXPECT_EQ(again.first.first().matched, QStringList({"内容包含「发票」"}));
    EXPECT_EQ(again.first.first().folder, "票");

    // A stop between files leaves the count unfinished, and says so.
    const RulePreview stopped =
        preview_rule(rule_of({"发票"}, "票"), files, 0, texts, [] { return true; });
    EXPECT_TRUE(stopped.stopped);
}

}  // namespace
