#pragma once

#include <QString>

// Names compared as people read them: after Unicode NFKC and case folding, so that "ＩＮＶＯＩＣＥ"
// and "Invoice" are the same word.
QString comparable_name(const QString& text);

// Whether a pattern with "*" (any run of characters) and "?" (one character) covers the whole
// name; both already comparable.
bool wildcard_matches(const QString& pattern, const QString& name);
