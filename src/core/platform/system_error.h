#pragma once

#include <QString>
#include <QStringList>

#include "model/result.h"

// The text shown for an error code of the system: Chinese for the codes people meet (no
// permission, no such file, a full disk, a name too long, a read-only file system, …), the
// system's own text for the others.
QString errno_text(int error);  // an errno value

#ifdef Q_OS_WIN
QString windows_error_text(unsigned long error);  // a GetLastError() value
#endif

// The words of a failure of code naming arguments: every front shows a run's end by these.
QString failure_text(FailureCode code, const QStringList& arguments);
// A failure of code whose words failure_text makes.
Failure failure_of(FailureCode code, QStringList arguments);
