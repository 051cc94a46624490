#pragma once

#include <QByteArray>
#include <QString>

// The text of a plain text file's bytes: UTF-8 or UTF-16 by its byte-order mark, else UTF-8 when
// the bytes are valid UTF-8, else GB18030 (which GBK and GB2312 are parts of). At most
// MAX_TEXT_CHARS characters; too_long says whether there were more.
struct DecodedText {
    QString text;
    bool too_long = false;
};
DecodedText decode_plain_text(const QByteArray& bytes);
