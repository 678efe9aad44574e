#include "platform/ui/JoinedRepaints.h"

#include <algorithm>

namespace uiwidgets {

namespace {
// Written out, for the many tests a join makes.
bool Overlap(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

bool Holds(const QRect& outer, const QRect& inner) {
    return outer.left() <= inner.left() && inner.right() <= outer.right() &&
           outer.top() <= inner.top() && inner.bottom() <= outer.bottom();
}

// True when repainting all of `area` repaints no other control than one that holds it whole.
bool ShowsNoOtherControl(const QRect& area, const std::vector<OtherControl>& others) {
    return std::none_of(others.begin(), others.end(), [&](const OtherControl& other) {
        return Overlap(other.rect, area) && (other.bOpaque || !Holds(other.rect, area));
    });
}
} // namespace

const std::vector<QRect>& JoinedRepaints::Join(const std::vector<QRect>& changed,
                                               const std::vector<OtherControl>& others) {
    if (changed == m_changed && others == m_others) {
        return m_joined;
    }
    m_changed = changed;
    m_others = others;
    m_joined.clear();
    // Each rectangle joins the first one before it that it can join.
    for (const QRect& rect : changed) {
        const auto into = std::find_if(m_joined.begin(), m_joined.end(), [&](const QRect& area) {
            return ShowsNoOtherControl(area | rect, others);
        });
        if (into != m_joined.end()) {
            *into |= rect;
        } else {
            m_joined.push_back(rect);
        }
    }
    return m_joined;
}

} // namespace uiwidgets
