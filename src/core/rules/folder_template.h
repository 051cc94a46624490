#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "model/content_facts.h"
#include "model/result.h"
#include "rules/capture_text.h"

// What a folder template's parts are filled with for one file.
struct TemplateValues {
    QString category_folder;                 // {分类}
    QDate date;                              // {年} {月} {日}
    QString extension;                       // {扩展名}: lower case, with or without its dot
    const Captures* captures = nullptr;      // {内容:名字}: the rule's pattern's named groups
    const InvoiceFields* invoice = nullptr;  // {发票号码} {销售方} …: an e-invoice's fields
};

// A folder below the target folder, written with parts that each file fills in:
// "发票/{年}", "{分类}/{年}-{月}", "大文件/{扩展名}". "/" separates nested folders on every
// system.
class FolderTemplate {
  public:
    // The template of a text, or why it cannot be one: empty, absolute, a ".." step, an unknown
    // or unclosed part, an empty folder name, a character Windows forbids in names.
    static Result<FolderTemplate> parse(const QString& text);

    // The folder for one file, "/" between nested folders.
    QString expand(const TemplateValues& values) const;
    // Whether expand needs the file's date.
    bool needs_date() const { return uses_date; }
    // The template's first folder when it has no parts ("发票" of "发票/{年}"); empty otherwise.
    QString first_folder() const;
    // A regular expression every folder path the template makes matches whole ("/" between
    // folders): each part stands for a name of its shape ({年} four digits, {月} and {日} two,
    // {分类} one of category_folders, {扩展名} any name). Empty for a template without any text
    // of its own, whose shape would match folders it never made.
    QString shape_pattern(const QStringList& category_folders) const;
    const QString& text() const { return source; }
    // The names of the {内容:名字} parts, each once.
    QStringList capture_names() const;
    // The e-invoice parts it takes, each once.
    QList<InvoicePart> invoice_parts() const;
    // Whether expand needs an e-invoice's fields.
    bool needs_invoice() const { return uses_invoice; }

  private:
    enum class Part : quint8 { literal, category, year, month, day, extension, capture, invoice };
    struct Piece {
        Part part;
        QString literal;
        quint8 invoice_part = 0;  // an InvoicePart, for Part::invoice
    };

    QString source;
    QList<Piece> pieces;
    bool uses_date = false;
    bool uses_invoice = false;
};

// The names of the parts as the user writes them, in the order the editor offers them.
QStringList folder_template_parts();
