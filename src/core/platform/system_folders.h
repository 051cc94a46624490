#pragma once

#include <QString>

// Whether a folder is one of the system's own or lies below one: on Windows the Windows folder,
// Program Files (both) and ProgramData, under any letter case; elsewhere /usr, /etc, /bin, /sbin,
// /var, /boot, /proc, /sys, /dev, /run (but /run/media, where removable disks are mounted) and
// /lib*. A folder reached through a link is caught by either name. Neither a run nor a watch
// takes one.
bool is_system_folder(const QString& folder);

// A folder as compared: links resolved where it exists, "." and ".." steps and a trailing
// separator gone, "/" between folders (letter case kept).
QString cleaned_folder(const QString& folder);

// Whether two cleaned folders are one: on Windows in any letter case.
bool same_folder(const QString& one, const QString& other);

// Whether path is folder or lies below it (both cleaned), on Windows in any letter case.
bool at_or_below_folder(const QString& path, const QString& folder);
