#pragma once

#include <QString>

// The text shown for an error code of the system: Chinese for the codes people meet (no
// permission, no such file, a full disk, a name too long, a read-only file system, …), the
// system's own text for the others.
QString errno_text(int error);  // an errno value

#ifdef Q_OS_WIN
QString windows_error_text(unsigned long error);  // a GetLastError() value
#endif
