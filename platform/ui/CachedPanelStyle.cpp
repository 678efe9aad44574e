/*
 * Speeds up repainting by drawing line edit panels, push button bevels and progress bar grooves
 * once into a pixmap and copying that afterwards. The two overrides pick out these elements and
 * pass DrawCached a callback that draws through QProxyStyle; everything else goes straight to the
 * base style. DrawCached looks the pixmap up by a key of appearance values and calls the callback
 * only on a miss. Whatever changes the look of a cached element must therefore be in the key.
 */
#include "platform/ui/CachedPanelStyle.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOption>

namespace {

// Part of the key, so that a groove and a bevel of equal size and state do not share a pixmap.
enum Part { PART_EDIT_PANEL, PART_BAR_GROOVE, PART_BUTTON_BEVEL };

// Sizes and states are few; a cache that somehow grows past this starts over.
constexpr std::size_t CACHE_MAX = 256;
// The key holds the pixel ratio as a whole number of hundredths: 1.25 becomes 125.
constexpr qreal RATIO_SCALE = 100.0;
// Packs two frame widths into one int: line width 2 and mid line width 1 give 513. They stay
// distinct while the mid line width is below 256.
constexpr int LINE_WIDTH_SHIFT = 8;

// A plain edit: one inside a spin or combo box has its panel drawn by its owner.
bool IsPlainEdit(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) == nullptr) {
        return false;
    }
    const QWidget* owner = widget->parentWidget();
    return owner == nullptr || (qobject_cast<const QAbstractSpinBox*>(owner) == nullptr &&
                                qobject_cast<const QComboBox*>(owner) == nullptr);
}

} // namespace

CachedPanelStyle::CachedPanelStyle() = default;

template <class Option, class Draw>
void CachedPanelStyle::DrawCached(int part, const Option& option, QPainter* painter, int extra,
                                  Draw&& draw) const {
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    // The position is left out on purpose: equal elements at different places share one pixmap.
    const Key key{part,
                  option.rect.width(),
                  option.rect.height(),
                  static_cast<int>(option.state),
                  option.palette.cacheKey(),
                  static_cast<int>(option.direction),
                  qRound(ratio * RATIO_SCALE),
                  extra};
    auto found = m_cache.find(key);
    if (found == m_cache.end()) {
        if (m_cache.size() >= CACHE_MAX) {
            m_cache.clear();
        }
        // The pixmap is sized in device pixels but painted in logical ones: 100x20 at ratio 1.5 is
        // 150x30 pixels, and the callback still draws 100x20.
        QPixmap pixmap(option.rect.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined; transparent lets the background show wherever the
        // style paints nothing, such as round corners.
        pixmap.fill(Qt::transparent);
        Option copy = option;
        // The pixmap starts at 0,0, so an option still at its place in the widget would be drawn
        // partly or wholly outside it.
        copy.rect.moveTo(0, 0);
        QPainter cached(&pixmap);
        cached.setRenderHints(painter->renderHints());
        draw(copy, &cached);
        // Painting must be finished before the pixmap is copied into the cache.
        cached.end();
        found = m_cache.emplace(key, pixmap).first;
    }
    painter->drawPixmap(option.rect.topLeft(), found->second);
}

void CachedPanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element == PE_PanelLineEdit && frame != nullptr && IsPlainEdit(widget)) {
        DrawCached(PART_EDIT_PANEL, *frame, painter,
                   (frame->lineWidth << LINE_WIDTH_SHIFT) | frame->midLineWidth,
                   [&](const QStyleOptionFrame& copy, QPainter* p) {
                       // The qualified call goes past this override; a plain drawPrimitive would
                       // come back here and recurse.
                       QProxyStyle::drawPrimitive(element, &copy, p, widget);
                   });
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CachedPanelStyle::drawControl(ControlElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButtonBevel && button != nullptr) {
        // The face of a push button (the sixteen output buttons repaint at every change of
        // their icon): its look depends on the state and the features, never on the label.
        DrawCached(PART_BUTTON_BEVEL, *button, painter, static_cast<int>(button->features),
                   [&](const QStyleOptionButton& copy, QPainter* p) {
                       // Label and icon are not in the key, so they must not reach the pixmap, or
                       // one button's text would appear on another.
                       QStyleOptionButton face = copy;
                       face.text.clear();
                       face.icon = QIcon();
                       QProxyStyle::drawControl(element, &face, p, widget);
                   });
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (element == CE_ProgressBarGroove && bar != nullptr) {
        // The progress value is not in the key: a bar going from 10 to 90 reuses one groove.
        DrawCached(PART_BAR_GROOVE, *bar, painter, 0,
                   [&](const QStyleOptionProgressBar& copy, QPainter* p) {
                       QProxyStyle::drawControl(element, &copy, p, widget);
                   });
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
