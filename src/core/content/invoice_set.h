#pragma once

#include <QString>

#include "model/content_facts.h"
#include "model/native_path_type.h"

// Whether a file of this extension (lower case, with its dot) may be part of an e-invoice set:
// .pdf, .ofd or .xml.
bool invoice_extension(const QString& lower_extension);

// The fields of the e-invoice set a file belongs to (the .pdf, .ofd and .xml of its stem in its
// folder, or the file alone): the XML's elements first, then the OFD's tags, then the labels of
// the OFD's or PDF's text, each file read within the bounds of content_limits.h. A file that
// cannot be read adds nothing. path: the file's, as the scan shows it; native: the one to open
// when the shown path does not give it back (its set is then the file alone).
InvoiceFields invoice_set_fields(const QString& path, const NativePath& native);
