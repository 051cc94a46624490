#pragma once

#include <QString>

#include "model/native_path_type.h"
#include "model/result.h"

// Whether the rules read the text of files of this extension (lower case, with its dot): plain
// text, Office Open XML, OpenDocument, OFD, XML, and PDF where the build reads it.
bool text_readable(const QString& lower_extension);

// A file's text, read within the bounds of content_limits.h (MAX_READ_MS for all of it); or why
// it could not be read whole. Whatever a reading throws fails that file alone.
Result<QString> read_file_text(const NativePath& path, const QString& lower_extension);
