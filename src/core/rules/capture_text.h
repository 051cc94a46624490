#pragma once

#include <QString>

#include "model/content_facts.h"

// The part "{内容:名字}" of folder and name templates: the named group 名字 of the pattern over a
// file's text (content_matches) of the rule that took it.
inline const QString CAPTURE_PART_PREFIX = QStringLiteral("内容:");
inline constexpr qsizetype MAX_CAPTURE_CHARS = 64;

// A captured text as a name takes it: trimmed, characters Windows forbids in a name (and "/")
// replaced by "_", dots and blanks at its end dropped, at most MAX_CAPTURE_CHARS characters;
// "未知" for none or an empty one.
QString capture_text(const Captures* captures, const QString& name);
