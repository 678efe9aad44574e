#include "platform/ui/JoinedRepaints.h"

#include <algorithm>

namespace uiwidgets {

namespace {
// A rectangle tries the last few rectangles before it: in reading order a control's neighbours
// to the left, above and below are among them, and a tick whose changes differ from the last
// tick's pays a few tries per control rather than one for every rectangle made so far.
constexpr std::size_t TRIES = 4;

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
    // Each rectangle joins the nearest one before it that it can join.
    for (const QRect& rect : changed) {
        const auto tried =
            m_joined.rbegin() + static_cast<std::ptrdiff_t>(std::min(TRIES, m_joined.size()));
        const auto into = std::find_if(m_joined.rbegin(), tried, [&](const QRect& area) {
            return ShowsNoOtherControl(area | rect, others);
        });
        if (into != tried) {
            *into |= rect;
        } else {
            m_joined.push_back(rect);
        }
    }
    return m_joined;
}

} // namespace uiwidgets
