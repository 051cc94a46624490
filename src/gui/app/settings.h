#pragma once

#include <QString>

class MainWindow;

// What the window remembers between starts: its size and place, the sorting page's mode, scan
// options and duplicates choice, and the last folders (not scanned again). Kept with QSettings in
// an INI file, settings.ini in the config folder.
QString settings_path();
// Test seam: another file (tests give each its own); empty goes back to the config folder's.
void set_settings_path(const QString& path);

// Puts the remembered settings into a window just built; the first start keeps its defaults. The
// place is kept only where it lies inside a screen's available area.
void restore_settings(MainWindow& window);
void save_settings(const MainWindow& window);
