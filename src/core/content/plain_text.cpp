#include "content/plain_text.h"

#include <QStringDecoder>

#include "content/content_limits.h"

namespace {

bool valid_utf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

}  // namespace

DecodedText decode_plain_text(const QByteArray& bytes) {
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder;
    if (encoding) {
        decoder = QStringDecoder(*encoding);  // its mark says it (and is dropped)
    } else if (valid_utf8(bytes)) {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    } else {
        decoder = QStringDecoder("GB18030");
    }
    DecodedText decoded;
    decoded.text = decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
    if (decoded.text.size() > MAX_TEXT_CHARS) {
        decoded.text.truncate(MAX_TEXT_CHARS);
        decoded.too_long = true;
    }
    return decoded;
}
