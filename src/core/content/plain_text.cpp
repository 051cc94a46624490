#include "content/plain_text.h"

#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "content/content_limits.h"

namespace {

bool valid_utf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

// GB18030 (GBK and GB2312 its parts): through Qt where its build has the codec (ICU), else
// through the system's code page 54936, which every Windows has.
QString from_gb18030(const QByteArray& bytes) {
    QStringDecoder decoder("GB18030");
    if (decoder.isValid()) {
        return decoder.decode(bytes);
    }
#ifdef Q_OS_WIN
    // 54936 is GB18030; a system without it (Wine) has GBK, 936, which holds what GB18030's
    // two-byte part does.
    for (const UINT code_page : {54936U, 936U}) {
        const int size = MultiByteToWideChar(code_page, 0, bytes.constData(),
                                             static_cast<int>(bytes.size()), nullptr, 0);
        if (size > 0 || bytes.isEmpty()) {
            QString text(size, Qt::Uninitialized);
            MultiByteToWideChar(code_page, 0, bytes.constData(), static_cast<int>(bytes.size()),
                                reinterpret_cast<wchar_t*>(text.data()), size);
            return text;
        }
    }
    return QString::fromUtf8(bytes);
#else
    return QString::fromUtf8(bytes);
#endif
}

}  // namespace

DecodedText decode_plain_text(const QByteArray& bytes) {
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes);
    DecodedText decoded;
    if (encoding) {
        QStringDecoder decoder(*encoding);  // its mark says it (and is dropped)
        decoded.text = decoder.decode(bytes);
    } else if (valid_utf8(bytes)) {
        decoded.text = QString::fromUtf8(bytes);
    } else {
        decoded.text = from_gb18030(bytes);
    }
    if (decoded.text.size() > MAX_TEXT_CHARS) {
        decoded.text.truncate(MAX_TEXT_CHARS);
        decoded.too_long = true;
    }
    return decoded;
}
