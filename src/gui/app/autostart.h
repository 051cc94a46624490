#pragma once

#include <QString>

// Registers this program to start at login with --minimized (Windows: the value "Ordvale" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run; Linux: ~/.config/autostart/ordvale.desktop),
// or with on false removes that. Returns false when it could not be done.
bool set_start_at_login(bool on);

// The command line registered: the program, quoted, then --minimized.
QString start_at_login_command();
