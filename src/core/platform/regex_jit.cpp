#include "platform/regex_jit.h"

#include <QByteArray>
#include <QtGlobal>

void match_expressions_without_jit() {
#ifdef Q_OS_WIN
    qputenv("QT_ENABLE_REGEXP_JIT", QByteArray("0"));
#endif
}
