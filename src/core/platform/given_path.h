#pragma once

#include <QString>

// A folder or file as the user named it (an argument, a field), in the one spelling every later
// comparison of paths takes: absolute, "/" between folders, without "." and empty steps or a
// separator at the end ("s/", "s//" and "s/./" are "…/s"). Outside Windows a ".." is resolved by
// the system where the path exists, as it follows links (the parent of a link's target is not the
// link's folder), and by its text only where it does not. Empty text stays empty.
QString given_path(const QString& text);
