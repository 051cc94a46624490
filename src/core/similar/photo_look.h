#pragma once

#include <QImage>
#include <QString>

class ReadOnlyFile;

// Why a photo is not compared.
enum class LookProblem : quint8 {
    none,
    heif_without_thumbnail,
    too_large,
    too_many_pixels,
    unreadable,
    out_of_memory,
};

// The words for a problem ("无法比较：…"); empty for none.
QString look_problem_text(LookProblem problem);

// What a photo's perceptual hash is computed from: a small copy of it, and the photo's own size.
struct PhotoLook {
    QImage image;   // its Exif thumbnail, or a decode at a fraction of its size; null on a problem
    int width = 0;  // the photo's own pixels; 0 where they are not known
    int height = 0;
    bool from_thumbnail = false;
    LookProblem problem = LookProblem::none;
};

// The bounds of reading one photo: a larger file, or one of more pixels, is not compared; the
// decoder may take no more memory than this.
inline constexpr qint64 LOOK_MAX_BYTES = 64 * 1024 * 1024;
inline constexpr qint64 LOOK_MAX_PIXELS = 100'000'000;
inline constexpr int LOOK_ALLOCATION_MB = 256;
// An Exif thumbnail this small on its short side says too little: the photo is decoded instead.
inline constexpr int LOOK_MIN_THUMBNAIL_SIDE = 120;

// Whether a file of this suffix (lower case, with its dot) is a photo compared for similarity.
bool is_comparable_photo(const QString& lower_suffix);

// A small copy of the photo in the file: its embedded Exif JPEG thumbnail where that is large
// enough and of the photo's shape, else the photo decoded at an eighth (a JPEG) or whole (the
// other formats the image plugins read). A HEIF/HEIC image is only ever compared by its Exif
// thumbnail. The content decides the format, whatever the suffix. A file too large, of too many
// pixels, or one the decoder refuses has no image, and its problem says why.
PhotoLook photo_look(const ReadOnlyFile& file);
