#include "similar/perceptual_hash.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int SIDE = 32;  // the grey copy's side
constexpr int LOW = 8;    // the frequencies kept in each direction

using Grey = std::array<double, SIDE * SIDE>;

// The mean grey of each of SIDE×SIDE cells of the image (each cell a box of its pixels), from
// the 32-bit pixels decoders give (others converted first).
Grey grey_cells(const QImage& image) {
    const bool direct =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    const QImage pixels = direct ? image : image.convertToFormat(QImage::Format_RGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    std::vector<int> column_cell(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        column_cell[static_cast<size_t>(x)] = x * SIDE / width;
    }
    Grey sums{};
    std::array<int, SIDE * SIDE> counts{};
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        const int row = y * SIDE / height * SIDE;
        for (int x = 0; x < width; ++x) {
            const auto cell = static_cast<size_t>(row + column_cell[static_cast<size_t>(x)]);
            sums[cell] += qGray(line[x]);
            ++counts[cell];
        }
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        // A photo smaller than the copy leaves cells empty: they take the one before.
        sums[i] = counts[i] > 0 ? sums[i] / counts[i] : (i > 0 ? sums[i - 1] : 0.0);
    }
    return sums;
}

const std::array<double, LOW * SIDE>& cosines() {
    static const std::array<double, LOW* SIDE> table = [] {
        std::array<double, LOW * SIDE> values{};
        for (int k = 0; k < LOW; ++k) {
            for (int n = 0; n < SIDE; ++n) {
                values[static_cast<size_t>(k * SIDE + n)] =
                    std::cos(std::numbers::pi / SIDE * (n + 0.5) * k);
            }
        }
        return values;
    }();
    return table;
}

}  // namespace

quint64 perceptual_hash(const QImage& image) {
    if (image.isNull()) {
        return 0;
    }
    const Grey grey = grey_cells(image);
    const std::array<double, LOW* SIDE>& cos = cosines();
    // Rows first (the low frequencies of each row), then the columns of those.
    std::array<double, SIDE * LOW> rows{};
    for (int y = 0; y < SIDE; ++y) {
        for (int k = 0; k < LOW; ++k) {
            double sum = 0;
            for (int x = 0; x < SIDE; ++x) {
                sum += grey[static_cast<size_t>(y * SIDE + x)] *
                       cos[static_cast<size_t>(k * SIDE + x)];
            }
            rows[static_cast<size_t>(y * LOW + k)] = sum;
        }
    }
    std::array<double, LOW * LOW> low{};
    for (int k = 0; k < LOW; ++k) {
        for (int u = 0; u < LOW; ++u) {
            double sum = 0;
            for (int y = 0; y < SIDE; ++y) {
                sum +=
                    rows[static_cast<size_t>(y * LOW + u)] * cos[static_cast<size_t>(k * SIDE + y)];
            }
            low[static_cast<size_t>(k * LOW + u)] = sum;
        }
    }
    std::array<double, LOW* LOW> sorted = low;
    std::nth_element(sorted.begin(), sorted.begin() + LOW * LOW / 2, sorted.end());
    const double median = sorted[LOW * LOW / 2];
    quint64 hash = 0;
    for (size_t i = 0; i < low.size(); ++i) {
        hash = (hash << 1) | (low[i] > median ? 1U : 0U);
    }
    return hash;
}

int hash_distance(quint64 a, quint64 b) {
    return std::popcount(a ^ b);
}
