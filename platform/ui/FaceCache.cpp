/*
 * Finds a control's face under a key made of the caller's look and the widget's size, pixel ratio
 * and background, and draws it only when the key is new. Widgets with equal keys share one pixmap,
 * so whatever else changes the drawing has to be part of the look.
 */
#include "platform/ui/FaceCache.h"

#include "platform/ui/ControlWidgets.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <map>

namespace uiwidgets {

namespace {

// Looks are few; a cache that somehow grows past this starts over.
constexpr std::size_t CACHE_MAX = 512;
// The ratio enters the key in whole hundredths: 1.25 becomes 125.
constexpr qreal RATIO_SCALE = 100.0;

enum Extra { EXTRA_WIDTH, EXTRA_HEIGHT, EXTRA_RATIO, EXTRA_BACKGROUND, EXTRA_ROLE, EXTRA_SIZE };
using Key = std::array<qint64, FaceCache::LOOK_SIZE + EXTRA_SIZE>;

// Painting happens on the GUI thread only.
std::map<Key, QPixmap>& Cache() {
    static std::map<Key, QPixmap> cache;
    return cache;
}

// Pixmaps go with the application that made them, not at the program's end.
bool s_bForgetting = false;
void ForgetFaces() {
    Cache().clear();
    // Lets the next Face call register the routine again, should another application object
    // follow.
    s_bForgetting = false;
}

} // namespace

const QPixmap& FaceCache::Face(const QWidget* widget, const Look& look,
                               const std::function<void(QPainter& painter)>& draw) {
    const qreal ratio = widget->devicePixelRatio();
    const QWidget* under = widget->parentWidget() != nullptr ? widget->parentWidget() : widget;
    Key key{};
    std::copy(look.begin(), look.end(), key.begin());
    key[LOOK_SIZE + EXTRA_WIDTH] = widget->width();
    key[LOOK_SIZE + EXTRA_HEIGHT] = widget->height();
    key[LOOK_SIZE + EXTRA_RATIO] = qRound(ratio * RATIO_SCALE);
    key[LOOK_SIZE + EXTRA_BACKGROUND] = under->palette().cacheKey();
    key[LOOK_SIZE + EXTRA_ROLE] = under->backgroundRole();
    auto& cache = Cache();
    if (!s_bForgetting) {
        s_bForgetting = true;
        qAddPostRoutine(ForgetFaces);
    }
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() >= CACHE_MAX) {
            // Destroys the pixmaps that earlier calls returned by reference.
            cache.clear();
        }
        QPixmap face(widget->size() * ratio);
        face.setDevicePixelRatio(ratio);
        {
            // This scope ends the painter before the pixmap is copied into the map.
            QPainter painter(&face);
            FillOwnBackground(widget, painter);
            draw(painter);
        }
        found = cache.emplace(key, face).first;
    }
    return found->second;
}

} // namespace uiwidgets
