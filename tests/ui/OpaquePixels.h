#pragma once
// Comparing what a widget shows with the image it was drawn from: the image's opaque pixels
// must come through unchanged (its soft edges lie over whatever is beneath).

#include <QImage>
#include <QPoint>

#include <string>

namespace windowtest {

struct OpaqueComparison {
    int compared = 0;
    // The first pixel that differs, "x,y", or empty.
    std::string firstDifference;
};

// Every opaque pixel of `source` against `shot` with the source's top left at `at`.
inline OpaqueComparison CompareOpaquePixels(const QImage& shot, QPoint at, const QImage& source) {
    OpaqueComparison result;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (qAlpha(source.pixel(x, y)) != 255) {
                continue;
            }
            ++result.compared;
            if (result.firstDifference.empty() &&
                shot.pixel(at.x() + x, at.y() + y) != source.pixel(x, y)) {
                result.firstDifference = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return result;
}

} // namespace windowtest
