#pragma once

#include <QString>

// The extension as the category lookup sees it: from the last dot, when that dot is neither the
// first nor the last character of the name; empty otherwise. Case is kept.
QString name_extension(const QString& name);

// ".jpg" for "JPG", " .Jpg ", ".jpg".
QString normalise_extension(const QString& extension);
