#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <optional>

// What the rules learnt from one file's text, read once in a scan: for each word a content
// condition asks (comparable) whether the text holds it, for each pattern whether it matched and
// its named groups; or why the text could not be read whole. A word or pattern not asked when the
// text was read is not known (no rule takes the file by it).
using Captures = QHash<QString, QString>;

// An e-invoice's own fields, where a template asks for them; empty where it does not say one.
struct InvoiceFields {
    QString number;  // 发票号码
    QDate date;      // 开票日期
    QString seller;  // 销售方 名称
    QString buyer;   // 购买方 名称
    QString amount;  // 价税合计, in figures

    bool operator==(const InvoiceFields&) const = default;
};

struct ContentFacts {
    QString problem;  // empty when the text was read whole
    QHash<QString, bool> words;
    QHash<QString, std::optional<Captures>> patterns;
    std::optional<InvoiceFields> invoice = {};  // read when a template asks
};
