#include <gtest/gtest.h>

#include "core/content/invoice_fields.h"
#include "core/content/invoice_set.h"
#include "core/content/pdf_text.h"
#include "core/platform/native_path.h"
#include "support/document_files.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

using InvoiceFieldsTest = TempDirTest;

QByteArray invoice_xml(const QString& number, const QString& seller) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EInvoice><Header><EIid>1</EIid>"
               "</Header><EInvoiceData><SellerInformation><SellerIdNum>91310000</SellerIdNum>"
               "<SellerName>%2</SellerName></SellerInformation><BuyerInformation><BuyerName>"
               "北京某某科技有限公司</BuyerName></BuyerInformation><BasicInformation>"
               "<TotalTax-includedAmount>1130.00</TotalTax-includedAmount></BasicInformation>"
               "</EInvoiceData><TaxSupervisionInfo><InvoiceNumber>%1</InvoiceNumber>"
               "<IssueTime>2024-03-15</IssueTime></TaxSupervisionInfo></EInvoice>")
        .arg(number, seller)
        .toUtf8();
}

// The labels a printed invoice carries, in the layout of the fully digital one (buyer and
// seller side by side) and with the side in the label.
TEST_F(InvoiceFieldsTest, LabelsOfThePrintedInvoiceGiveItsFields) {
    const InvoiceFields side_by_side = invoice_fields_of_text(QStringLiteral(
        "电子发票（普通发票）\n发票号码：24312000000112345678\n开票日期：2024年03月15日\n"
        "购买方信息 名称：北京某某科技有限公司 销售方信息 名称：上海某某有限公司\n"
        "价税合计（大写） 壹仟壹佰叁拾圆整 （小写）¥1,130.00"));
    EXPECT_EQ(side_by_side.number, "24312000000112345678");
    EXPECT_EQ(side_by_side.date, QDate(2024, 3, 15));
    EXPECT_EQ(side_by_side.buyer, "北京某某科技有限公司");
    EXPECT_EQ(side_by_side.seller, "上海某某有限公司");
    EXPECT_EQ(side_by_side.amount, "1130.00");
    const InvoiceFields labelled = invoice_fields_of_text(
        QStringLiteral("销售方名称：甲公司\n购买方名称：乙公司\n开票日期: 2023-12-01"));
    EXPECT_EQ(labelled.seller, "甲公司");
    EXPECT_EQ(labelled.buyer, "乙公司");
    EXPECT_EQ(labelled.date, QDate(2023, 12, 1));
    EXPECT_EQ(invoice_fields_of_text("no invoice here"), InvoiceFields{});
}

// The XML's elements first, then the OFD's tags, then the printed labels; a set by its stem.
TEST_F(InvoiceFieldsTest, ASetTakesItsFieldsFromTheRichestFile) {
    write_file("w/dzfp_1.xml", invoice_xml("11111111111111111111", "上海某某有限公司"));
    write_file("w/dzfp_1.pdf", pdf_file({"Invoice"}));
    write_file("w/tagged.ofd",
               ofd_file({{QStringLiteral("发票号码"), QStringLiteral("22222222222222222222"),
                          QStringLiteral("2024年01月02日"), QStringLiteral("深圳某某有限公司"),
                          QStringLiteral("广州某某有限公司"), QStringLiteral("88.00")}},
                        {{"InvoiceNo", "22222222222222222222"},
                         {"IssueDate", "2024年01月02日"},
                         {"SellerName", "深圳某某有限公司"},
                         {"BuyerName", "广州某某有限公司"},
                         {"TaxInclusiveTotalAmount", "88.00"}}));
    write_file("w/printed.ofd", ofd_file({{QStringLiteral("发票号码：33333333333333333333"),
                                           QStringLiteral("开票日期：2022年07月08日"),
                                           QStringLiteral("销售方名称：杭州某某有限公司")}}));
    write_file("w/broken.ofd", "PK damaged");
    const InvoiceFields from_xml = invoice_set_fields(path("w/dzfp_1.pdf"), {});
    EXPECT_EQ(from_xml.number, "11111111111111111111");
    EXPECT_EQ(from_xml.seller, "上海某某有限公司");
    EXPECT_EQ(from_xml.buyer, "北京某某科技有限公司");
    EXPECT_EQ(from_xml.amount, "1130.00");
    EXPECT_EQ(from_xml.date, QDate(2024, 3, 15));
    const InvoiceFields from_tags = invoice_set_fields(path("w/tagged.ofd"), {});
    EXPECT_EQ(from_tags, (InvoiceFields{"22222222222222222222", QDate(2024, 1, 2),
                                        "深圳某某有限公司", "广州某某有限公司", "88.00"}));
    const InvoiceFields from_text = invoice_set_fields(path("w/printed.ofd"), {});
    EXPECT_EQ(from_text.number, "33333333333333333333");
    EXPECT_EQ(from_text.seller, "杭州某某有限公司");
    EXPECT_EQ(invoice_set_fields(path("w/broken.ofd"), {}), InvoiceFields{});
}

// The rule "发票/{开票日期:年}/{销售方}" with a name of {发票号码}_{金额}: each file of a set
// and an OFD alone go where their fields say; a file that says none goes to 未知.
TEST_F(InvoiceFieldsTest, TemplatesTakeTheFields) {
    write_file("user_rules.json", R"json({"condition_rules": [
      {"name": "发票", "extensions": [".pdf", ".ofd", ".xml"],
       "folder": "发票/{开票日期:年}-{开票日期:月}/{销售方}", "rename": "{发票号码}_{金额}"}]})json");
    write_file("w/dzfp_1.xml", invoice_xml("11111111111111111111", "上海:某某"));
    write_file("w/dzfp_1.pdf", pdf_file({"Invoice"}));
    write_file("w/broken.ofd", "PK damaged");
    TestEngine engine;
    int told = 0;
    const Scanned scanned = engine.session.scan(path("w"), {}, engine.stop.get_token(), {}, {},
                                                [&](int count) { told += count; });
    EXPECT_EQ(told, 3);
    for (const FileItem& item : scanned.files) {
        const QString expected =
            item.name.startsWith("dzfp") ? "发票/2024-03/上海_某某" : "发票/未知-未知/未知";
        EXPECT_EQ(item.target_folder, expected) << item.name.toStdString();
    }
    const SortResult result = engine.run(scanned.files, SortTarget{path("w")});
    EXPECT_EQ(result.fail_count, 0);
    EXPECT_TRUE(exists("w/发票/2024-03/上海_某某/11111111111111111111_1130.00.pdf"));
    EXPECT_TRUE(exists("w/发票/未知-未知/未知/未知_未知.ofd"));
}

}  // namespace
