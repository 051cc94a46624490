#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <vector>

#include "model/file_item.h"

// Files of one stem in one folder that belong together and travel as one group: a photo or a
// video with its sidecars (.xmp, .aae, .thm of its stem, and {name}.xmp or {name}.json after its
// whole name), a raw file with the JPEG of its stem, and an e-invoice (.pdf, .ofd, and an .xml
// whose root element is an invoice's, of one stem). The main file is the JPEG (or other picture),
// else the raw file, else the video; the invoice's .pdf, else its .ofd.
struct CompanionGroup {
    int main = -1;            // the record that decides where the group goes
    std::vector<int> others;  // the records that go with it, in the records' order
};

// Reads which .xml records beside a .pdf or .ofd of their stem are e-invoices (invoice_xml):
// only those are an invoice's part.
void note_invoice_xml(QList<FileItem>& files);

// The groups among the records (a record is in at most one); records of no group are in none.
std::vector<CompanionGroup> companion_groups(const QList<FileItem>& files);

// Whether a file of this extension (lower case, with the dot) can be a group's main file.
bool leads_group(const QString& extension);

// For records whose main files were placed before they came (a sidecar written after its photo
// was sorted): each such record's index with the index of its main among placed (records of
// those main files as they were scanned).
std::vector<std::pair<int, int>> late_companions(const QList<FileItem>& records,
                                                 const QList<FileItem>& placed);

// Gives each companion its main file's category and folder.
void attach_companions(QList<FileItem>& files);

// The name a companion takes beside its main file when the main file is placed under main_name:
// "{stem}.ext" takes the main's new stem, "{name}.xmp" the main's whole new name.
QString companion_name(const QString& companion, const QString& main_original,
                       const QString& main_name);
