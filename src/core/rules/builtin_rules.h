#pragma once

#include <QString>

#include "model/rule.h"

// The built-in categories, in their display order.
extern const RuleMap DEFAULT_RULES;

// The category every file without a matching rule falls into.
inline const QString FALLBACK_CATEGORY = QStringLiteral("其他");
inline const QString FALLBACK_FOLDER = QStringLiteral("其他文件");
