#pragma once
// Framework-internal: a text of decimal digits placed by the font's own glyph advances, without
// shaping. A read-only number edit of the live view shows a new number every 50 ms, and shaping
// it again for every paint costs more than all the rest of the paint. Only for a font whose
// digits the shaper places the same way (no kerning between digits, no digit taller than the
// font's line), which is checked once per font.

#include <QFont>
#include <QGlyphRun>
#include <QString>

namespace uiwidgets {

class DigitRun {
public:
    // The glyphs of `text` at their places on a baseline at y = `ascent` (the font's) from x = 0,
    // and the text's width. False when `text` is empty or not all digits, or the font's digits
    // are not placed by their advances alone.
    static bool Make(const QFont& font, const QString& text, QGlyphRun& run, qreal& width,
                     qreal& ascent);
};

} // namespace uiwidgets
