#pragma once

#include <QList>

#include "model/condition_rule.h"

// Condition rules the editor offers as examples ("示例"); none is in force until the user adds
// it. "电子发票" files e-invoices (their .pdf, .ofd and .xml) by the year they were issued and
// their seller: 发票/{开票日期:年}/{销售方}.
QList<ConditionRule> example_condition_rules();
