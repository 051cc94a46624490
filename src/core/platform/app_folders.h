#pragma once

#include <QString>

// Where the program keeps the user's rules and watch list (config) and its run history (data):
// the system's places for them, or, when the environment variable ORDVALE_HOME names a folder,
// its "config" and "data" subfolders (a portable setup, a script's own history, tests).
QString config_folder();
QString data_folder();

// Gives the application the name its user folders are named by (~/.local/share/Ordvale,
// %LOCALAPPDATA%\Ordvale): the window and the command line must share them.
void name_application();
