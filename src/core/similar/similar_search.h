#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include "model/file_item.h"
#include "model/progress.h"

// How similar photos are looked for among the records.
struct SimilarSearch {
    int max_distance = 8;  // bits of 64 (see similarity_bits)
    // The file the photos' hashes are kept in between searches; empty: none is kept.
    QString cache_path = {};
    QSet<int> passed_over = {};  // records never compared (a companion goes with its main file)
    std::function<bool()> should_stop = {};
    ScanProgress progress = {};  // photos compared so far, of all
    // Told of each photo read for its look (none the cache knows).
    std::function<void(const QString& path)> reading = {};
};

// Marks each record whose photo looks like another record's (its similar mark), after
// clearing older marks: each set of similar photos keeps one (most pixels, then the larger file,
// then the oldest); the others name it. A photo whose bytes repeat another's is that one's
// duplicate, never its similar photo; a photo marked a duplicate is not compared. A photo that
// cannot be compared says why (the mark's problem). Returns false when stopped (then no record is
// marked).
bool find_similar(QList<FileItem>& files, const SimilarSearch& search);

// Makes the record the one its set of similar photos keeps (the user's choice over the search's):
// the set's others, the one kept before among them, name it, each with its distance to it.
// False when the record is in no set.
bool keep_similar(QList<FileItem>& files, int record);
