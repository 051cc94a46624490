#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "model/content_facts.h"
#include "model/result.h"
#include "rules/capture_text.h"

// What a name template's parts are filled with for one file.
struct NameValues {
    QString original_stem;  // {原名}: the name without its extension
    QDateTime when;  // {年} {月} {日} {时} {分} {秒}: the file's date, as date folders take it
    int sequence = 0;                    // {序号}: 1, 2, 3 … per destination folder in one run
    int sequence_width = 1;              // digits of the folder's largest number
    QString category;                    // {分类}
    const Captures* captures = nullptr;  // {内容:名字}: the deciding rule's pattern's groups
    const InvoiceFields* invoice = nullptr;  // {发票号码} {销售方} …: an e-invoice's fields
};

// A file's new name before its extension, written with parts each file fills in:
// "{年}{月}{日}_{时}{分}{秒}" makes IMG_0001.JPG "20190714_101530.JPG"; the extension always stays.
class NameTemplate {
  public:
    // The template of a text, or why it cannot be one: empty, longer than a name may be, a "/"
    // or "\", a character Windows forbids in names, an unknown or unclosed part, or a name that
    // could come out empty, "." or "..".
    static Result<NameTemplate> parse(const QString& text);

    // The name for one file, its extension (as it was) after the template's text, cut in the text
    // where the whole would be longer than the system allows a name.
    QString expand(const NameValues& values, const QString& extension) const;
    // The template's parts filled in, before a name Windows cannot use or an empty one gives way
    // to the file's own.
    QString filled(const NameValues& values) const;
    bool needs_date() const { return uses_date; }
    bool needs_sequence() const { return uses_sequence; }
    bool needs_invoice() const { return uses_invoice; }
    const QString& text() const { return source; }
    // The names of the {内容:名字} parts, each once.
    QStringList capture_names() const;
    // The e-invoice parts it takes, each once.
    QList<InvoicePart> invoice_parts() const;

  private:
    enum class Part : quint8 {
        literal,
        original,
        year,
        month,
        day,
        hour,
        minute,
        second,
        sequence,
        category,
        capture,
        invoice
    };
    struct Piece {
        Part part;
        QString literal;
        quint8 invoice_part = 0;  // an InvoicePart, for Part::invoice
    };

    QString source;
    QList<Piece> pieces;
    bool uses_date = false;
    bool uses_sequence = false;
    bool uses_invoice = false;
};

// The names of the parts as the user writes them, in the order the editor offers them.
QStringList name_template_parts();

// "IMG_0001.JPG → 20190714_101530.JPG": what a template makes of a sample photo taken
// 2019-07-14 10:15:30, for the editors' live example; the reason where it cannot be used.
QString name_template_example(const QString& text);
