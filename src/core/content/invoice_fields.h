#pragma once

#include <QByteArray>
#include <QDate>
#include <QDeadlineTimer>
#include <QString>

#include "model/content_facts.h"

class ZipArchive;

// The fields of a Chinese e-invoice the templates take ({发票号码} {开票日期} {销售方} {购买方}
// {金额}), each empty where the invoice does not say it.

// From an e-invoice's XML: the elements of the fully digital invoice (InvoiceNumber, IssueTime,
// SellerName, BuyerName, TotalTax-includedAmount) or of the earlier layout (InvoiceNo,
// IssueDate, SellerName, BuyerName, TaxInclusiveTotalAmount), by local name.
InvoiceFields invoice_fields_of_xml(const QByteArray& xml);

// From an OFD's custom tags of the national e-invoice layout: each tag (InvoiceNo, IssueDate,
// BuyerName, SellerName, TaxInclusiveTotalAmount) names the text objects of a page that hold
// its value.
InvoiceFields invoice_fields_of_ofd(const ZipArchive& zip, const QDeadlineTimer& deadline);

// From an invoice's printed text, by the labels every Chinese invoice prints: 发票号码, 开票日期,
// 名称 under 购买方 and 销售方 (the first 名称 the buyer's, the second the seller's, unless the
// label names its side), 价税合计 (its figures).
InvoiceFields invoice_fields_of_text(const QString& text);

// The fields of first, each missing one taken from second.
InvoiceFields merged(InvoiceFields first, const InvoiceFields& second);

// A date as invoices write it: "2024-03-15", "2024年03月15日", "20240315".
QDate invoice_date(const QString& text);
