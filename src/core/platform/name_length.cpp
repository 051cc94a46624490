#include "platform/name_length.h"

qsizetype name_length(QStringView name) {
#ifdef Q_OS_WIN
    return name.size();
#else
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return bytes;
#endif
}

QString name_start_within(QStringView text, qsizetype room) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype units =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()
                ? 2
                : 1;
        used += name_length(text.sliced(end, units));
        if (used > room) {
            break;
        }
        end += units;
    }
    return text.first(end).toString();
}

NativePath native_start_within(const NativePath& text, size_t room) {
    if (text.size() <= room) {
        return text;
    }
    size_t end = room;
#ifdef Q_OS_WIN
    if (end > 0 && end < text.size() && text[end] >= 0xDC00 && text[end] <= 0xDFFF) {
        --end;  // the second half of a pair stays with the first
    }
#else
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;  // back to the start of the character the cut would fall into
    }
#endif
    return text.substr(0, end);
}
