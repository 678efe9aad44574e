#include "platform/ui/DigitRun.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRawFont>

#include <array>
#include <map>
#include <optional>

namespace uiwidgets {

namespace {

constexpr int DIGITS = 10;
// Advances are kept in 1/64 pixel; two placements this close are the same.
constexpr qreal SAME_PLACE = 1.0 / 64.0;

struct FontDigits {
    bool bExact = false;
    QRawFont raw;
    std::array<quint32, DIGITS> glyphs{};
    std::array<qreal, DIGITS> advances{};
};

QString Digit(int d) {
    return QString(QChar(u'0' + d));
}

FontDigits Measure(const QFont& font) {
    FontDigits digits;
    digits.raw = QRawFont::fromFont(font);
    if (!digits.raw.isValid()) {
        return digits;
    }
    QString all;
    for (int d = 0; d < DIGITS; ++d) {
        all += Digit(d);
    }
    const QList<quint32> glyphs = digits.raw.glyphIndexesForString(all);
    if (glyphs.size() != DIGITS) {
        return digits;
    }
    const QList<QPointF> advances = digits.raw.advancesForGlyphIndexes(glyphs);
    const QFontMetricsF shaped(font);
    const QFontMetrics whole(font);
    for (int d = 0; d < DIGITS; ++d) {
        if (glyphs[d] == 0) {
            return digits; // the font has no such digit: a fallback font would draw it
        }
        digits.glyphs[static_cast<std::size_t>(d)] = glyphs[d];
        digits.advances[static_cast<std::size_t>(d)] = advances[d].x();
    }
    // Every pair as the shaper places it, and no digit taller than the line.
    for (int a = 0; a < DIGITS; ++a) {
        for (int b = 0; b < DIGITS; ++b) {
            const qreal apart = digits.advances[static_cast<std::size_t>(a)] +
                                digits.advances[static_cast<std::size_t>(b)];
            if (qAbs(shaped.horizontalAdvance(Digit(a) + Digit(b)) - apart) > SAME_PLACE) {
                return digits;
            }
        }
    }
    digits.bExact = whole.boundingRect(all).height() <= whole.height();
    return digits;
}

// The fonts measured, with the one asked for last (the edits of a dialog share one font, so
// that is the one nearly always). Painting happens on the GUI thread only.
struct Measured {
    std::map<QString, FontDigits> fonts;
    std::optional<QFont> last;
    const FontDigits* lastDigits = nullptr;
};

Measured& Fonts() {
    static Measured measured;
    return measured;
}

// Fonts go with the application that made them, not at the program's end.
void ForgetFonts() {
    Measured& measured = Fonts();
    measured.lastDigits = nullptr;
    measured.last.reset();
    measured.fonts.clear();
}

const FontDigits& DigitsOf(const QFont& font) {
    Measured& measured = Fonts();
    if (measured.lastDigits != nullptr && measured.last && font == *measured.last) {
        return *measured.lastDigits;
    }
    if (measured.fonts.empty()) {
        qAddPostRoutine(ForgetFonts);
    }
    const QString key = font.key();
    auto found = measured.fonts.find(key);
    if (found == measured.fonts.end()) {
        found = measured.fonts.emplace(key, Measure(font)).first;
    }
    measured.last = font;
    measured.lastDigits = &found->second;
    return found->second;
}

} // namespace

bool DigitRun::Make(const QFont& font, const QString& text, QGlyphRun& run, qreal& width,
                    qreal& ascent) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    const FontDigits& digits = DigitsOf(font);
    if (!digits.bExact) {
        return false;
    }
    ascent = digits.raw.ascent();
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    qreal x = 0;
    for (const QChar c : text) {
        const auto d = static_cast<std::size_t>(c.unicode() - u'0');
        glyphs.push_back(digits.glyphs[d]);
        positions.push_back(QPointF(x, ascent));
        x += digits.advances[d];
    }
    run.setRawFont(digits.raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    width = x;
    return true;
}

} // namespace uiwidgets
