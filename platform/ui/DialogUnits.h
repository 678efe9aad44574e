#pragma once
// Dialog units to pixels, from the dialog font's own metrics: a horizontal unit is a quarter of
// the font's average width of A-Z a-z, a vertical unit an eighth of its height.

class QFont;

struct DialogUnits {
    int baseX = 0; // average character width, pixels
    int baseY = 0; // font height, pixels

    // The units of a font as the template names it.
    static DialogUnits FromFont(const QFont& font);
    // The units of a font that the desktop has scaled from the size the template names
    // (designed): never narrower than the designed size's units in the same proportion.
    static DialogUnits FromScaledFont(const QFont& font, const QFont& designed);
    int ToPixelsX(int dialogUnits) const;
    int ToPixelsY(int dialogUnits) const;
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);
