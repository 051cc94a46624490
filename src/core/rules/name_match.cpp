#include "rules/name_match.h"

#include <QList>

QString comparable_name(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

bool wildcard_matches(const QString& pattern, const QString& name) {
    // By code point, so that "?" takes an emoji or a rare Han character whole.
    const QList<uint> p = pattern.toUcs4();
    const QList<uint> n = name.toUcs4();
    qsizetype pi = 0;
    qsizetype ni = 0;
    qsizetype star = -1;  // the last "*" seen, and where the name stood then
    qsizetype resume = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            resume = ni;
        } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (star >= 0) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') {
        ++pi;
    }
    return pi == p.size();
}
