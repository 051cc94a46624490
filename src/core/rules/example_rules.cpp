#include "rules/example_rules.h"

QList<ConditionRule> example_condition_rules() {
    ConditionRule invoices;
    invoices.name = QStringLiteral("电子发票");
    invoices.extensions = {QStringLiteral(".pdf"), QStringLiteral(".ofd"), QStringLiteral(".xml")};
    // Words every Chinese invoice prints; an invoice's .xml goes with its .pdf or .ofd.
    invoices.content_contains = {QStringLiteral("发票号码"), QStringLiteral("价税合计")};
    invoices.folder = QStringLiteral("发票/{开票日期:年}/{销售方}");
    return {invoices};
}
