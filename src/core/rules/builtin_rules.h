#pragma once

#include <QString>

#include "model/condition_rule.h"
#include "model/rule.h"

// The built-in categories, in their display order.
extern const RuleMap DEFAULT_RULES;

// The category every file without a matching rule falls into.
inline const QString FALLBACK_CATEGORY = QStringLiteral("其他");
inline const QString FALLBACK_FOLDER = QStringLiteral("其他文件");

// The kind a built-in category's extensions are of (图片 images, 视频 videos, 音乐 audio, 文档
// documents, 压缩包 archives): the kind a condition asks for holds for every extension the
// category lists. Unknown for the other extensions.
FileKind builtin_kind_of_extension(const QString& lower_extension);
