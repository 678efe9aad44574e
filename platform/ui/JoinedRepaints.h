#pragma once
// Framework-internal: the rectangles a batch of control repaints goes to the window as. Changed
// controls side by side, with nothing between them but the window's background and what lies
// wholly beneath or above them (a group box around them), go as one rectangle: a row or a grid
// of changed controls is then one rectangle of the update's region, so Qt's arithmetic over that
// region, its flush and the window system's copies each take a few rectangles instead of one or
// two per control.

#include <QRect>

#include <vector>

namespace uiwidgets {

// One of the window's other shown controls. Qt leaves one it takes for opaque out of an update
// of the window, so such a one holds no join.
struct OtherControl {
    QRect rect;
    bool bOpaque = false;
    bool operator==(const OtherControl&) const = default;
};

class JoinedRepaints {
public:
    // `changed`: the rectangles of the changed controls, in reading order. The live view
    // changes the same controls at every tick, so the last answer is kept for the same
    // question. Valid until the next call.
    const std::vector<QRect>& Join(const std::vector<QRect>& changed,
                                   const std::vector<OtherControl>& others);

private:
    std::vector<QRect> m_changed;
    std::vector<OtherControl> m_others;
    std::vector<QRect> m_joined;
};

} // namespace uiwidgets
