#pragma once
// The application's style, with the still parts of the busiest controls drawn once: an edit's
// panel, a progress bar's groove and a push button's face look the same at every repaint of
// the same size and state (the live view sets ten edits, ten bars and sixteen button icons
// every 50 ms), so they are drawn into a pixmap once and copied from there.

#include <QPixmap>
#include <QProxyStyle>

#include <map>
#include <tuple>

class CachedPanelStyle : public QProxyStyle {
public:
    CachedPanelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    // The part, then everything its look depends on: size, state, palette, direction, pixel
    // ratio (in hundredths) and the part's own extra (line widths).
    using Key = std::tuple<int, int, int, int, qint64, int, int, int>;

    // Draws `draw(copy, painter)` once per look into a pixmap (`copy`: the option moved to the
    // origin) and copies the pixmap to the option's place.
    template <class Option, class Draw>
    void DrawCached(int part, const Option& option, QPainter* painter, int extra,
                    Draw&& draw) const;

    // Painting happens on the GUI thread only.
    mutable std::map<Key, QPixmap> m_cache;
};
