#pragma once

#include <QByteArrayView>

#include "model/native_path_type.h"

// Whether XML text is an e-invoice: its root element (namespace prefix aside, letters in any
// case) is one an e-invoice has ("EInvoice" of China's fully digital invoices, UBL's "Invoice"
// and "CreditNote", "CrossIndustryInvoice", "FatturaElettronica", or any name with "invoice" in
// it). Only the text up to the root element's start is looked at.
bool is_invoice_xml(QByteArrayView head);

// The same for a file, of which at most the first 64 KiB are read; false for a file that cannot
// be read.
bool is_invoice_xml_file(const NativePath& path);
