#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What the rules learnt from one file's text, read once in a scan: for each word a content
// condition asks (comparable) whether the text holds it, for each pattern whether it matched and
// its named groups; or why the text could not be read whole. A word or pattern not asked when the
// text was read is not known (no rule takes the file by it).
using Captures = QHash<QString, QString>;
struct ContentFacts {
    QString problem;  // empty when the text was read whole
    QHash<QString, bool> words;
    QHash<QString, std::optional<Captures>> patterns;
};
