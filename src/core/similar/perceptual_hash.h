#pragma once

#include <QtGlobal>

class QImage;

// How a photo looks, in 64 bits: the signs of the lowest 8×8 frequencies of a 32×32 grey copy
// against their median. A photo resized, recompressed or cropped a little keeps most bits; two
// different photos differ in about half of them.
quint64 perceptual_hash(const QImage& image);

// In how many bits two hashes differ.
int hash_distance(quint64 a, quint64 b);
