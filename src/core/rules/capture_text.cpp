#include "rules/capture_text.h"

QString capture_text(const Captures* captures, const QString& name) {
    QString text = captures == nullptr ? QString() : captures->value(name).simplified();
    for (QChar& c : text) {
        if (c.unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(c)) {
            c = QLatin1Char('_');
        }
    }
    if (text.size() > MAX_CAPTURE_CHARS) {
        // Never half a character of a pair.
        qsizetype cut = MAX_CAPTURE_CHARS;
        if (text[cut - 1].isHighSurrogate()) {
            --cut;
        }
        text.truncate(cut);
    }
    while (!text.isEmpty() &&
           (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))) {
        text.chop(1);
    }
    return text.isEmpty() ? QStringLiteral("未知") : text;
}
