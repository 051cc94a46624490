#pragma once

#include <QString>

// Names Windows cannot give a file or folder even where no character of theirs is forbidden: the
// device names (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9, in any case, with or without an
// extension) and names ending in a dot or a space, which Windows cuts off so that Explorer and
// other programs reach another file or none. Refused on every system, since the files travel.

// Why Windows cannot use a name, as "Windows 保留的名称「COM1」"; empty when it can.
QString windows_name_problem(const QString& name);

// The same for each folder of a path ("/" or "\" between folders); empty when every one is usable.
QString windows_path_problem(const QString& path);

// Whether a name is one of the device names, with or without an extension.
bool is_windows_device_name(const QString& name);
