#include "platform/ui/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// Dialog units per average character width and per font height.
constexpr int UNITS_PER_CHAR_WIDTH = 4;
constexpr int UNITS_PER_CHAR_HEIGHT = 8;
constexpr const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int ALPHABET_LETTERS = 52;
} // namespace

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c < 0 ? -c : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

DialogUnits DialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QString::fromLatin1(ALPHABET));
    DialogUnits units;
    // The average width, rounded up: rounded down, a font's texts would get less room than the
    // template gives them, and clip.
    units.baseX = (width + ALPHABET_LETTERS - 1) / ALPHABET_LETTERS;
    units.baseY = metrics.height();
    return units;
}

DialogUnits DialogUnits::FromScaledFont(const QFont& font, const QFont& designed) {
    DialogUnits units = FromFont(font);
    const qreal designedPoints = designed.pointSizeF();
    if (designedPoints <= 0 || font.pointSizeF() <= 0) {
        return units;
    }
    // A font's width does not grow exactly with its size (pixel sizes are whole, glyphs are
    // hinted): at some sizes the texts would have less room than at the designed size, where
    // the template's texts are known to fit.
    const int proportional =
        static_cast<int>(std::ceil(FromFont(designed).baseX * font.pointSizeF() / designedPoints));
    units.baseX = std::max(units.baseX, proportional);
    return units;
}

int DialogUnits::ToPixelsX(int dialogUnits) const {
    return MulDiv(dialogUnits, baseX, UNITS_PER_CHAR_WIDTH);
}

int DialogUnits::ToPixelsY(int dialogUnits) const {
    return MulDiv(dialogUnits, baseY, UNITS_PER_CHAR_HEIGHT);
}
