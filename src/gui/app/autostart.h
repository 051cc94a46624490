#pragma once

#include <QString>

// Registers this program to start at login with --minimized (Windows: the value "Ordvale" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run; Linux: ~/.config/autostart/ordvale.desktop),
// or with on false removes that. Returns false when it could not be done.
bool set_start_at_login(bool on);

// Whether the system starts this program at login: the Run value or the desktop entry is there,
// whoever put or removed it (the setup, the user, a cleaning tool); what watch.json remembers
// may be older.
bool starts_at_login();

// The command line registered: the program, quoted, then --minimized.
QString start_at_login_command();
