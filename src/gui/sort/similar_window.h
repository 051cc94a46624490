#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

#include "core/model/file_item.h"

class QDialog;
class QWidget;

// One photo of a set of similar photos as the side-by-side window shows it.
struct SimilarCard {
    QString path;
    QImage thumbnail;  // at most THUMBNAIL_SIDE on its long side; null where it cannot be read
    QSize pixels;      // the photo's own, where known
    qint64 size = 0;
    QDateTime modified;
    quint64 hash = 0;
};

// A set: its photos, the kept one first.
using SimilarCardSet = std::vector<SimilarCard>;

inline constexpr int THUMBNAIL_SIDE = 160;

// The sets of similar photos among the records, each photo with its thumbnail (read within the
// bounds every photo is read in). Reads files: for a worker, never the window's thread; stops
// between two photos when asked (then fewer sets).
std::vector<SimilarCardSet> similar_cards(const QList<FileItem>& files,
                                          const std::function<bool()>& should_stop = {});

// "相似照片": each set as a row of its photos (thumbnail, resolution, size, date and folder), the
// kept one marked; a click on another makes it the kept one, told to keep by its path.
QDialog* show_similar_window(QWidget* opener, std::vector<SimilarCardSet> sets,
                             std::function<void(const QString& path)> keep);
