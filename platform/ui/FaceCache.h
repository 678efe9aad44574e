#pragma once
// Framework-internal: the whole faces of controls whose look takes few values (a picture on the
// dialog's background, an icon button in each of its states, a bar's groove), drawn once per
// look into an opaque pixmap and copied from there. The live view sets twenty-four pictures,
// sixteen icons and ten bars every 50 ms: a copy of an opaque pixmap costs far less than the
// style's paint and the blend of pictures that have an alpha channel.

#include <QPixmap>

#include <array>
#include <functional>

class QPainter;
class QWidget;

namespace uiwidgets {

class FaceCache {
public:
    // What the face depends on besides the widget's size, pixel ratio and the background
    // beneath it (those are added here): its kind first, then its own values.
    static constexpr std::size_t LOOK_SIZE = 6;
    using Look = std::array<qint64, LOOK_SIZE>;

    // The face of `widget` as `look` says, the widget's size; `draw` paints it, on the dialog's
    // background, the first time. Valid until the next call.
    static const QPixmap& Face(const QWidget* widget, const Look& look,
                               const std::function<void(QPainter& painter)>& draw);
};

} // namespace uiwidgets
