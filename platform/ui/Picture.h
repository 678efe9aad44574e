#pragma once
// Framework-internal: what an icon or bitmap handle points to.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <string>
#include <vector>

// The system icon size: icons are shown at 32x32.
inline constexpr int SYSTEM_ICON_SIZE = 32;

struct Picture {
    enum class Kind { Icon, Bitmap };

    Kind kind = Kind::Bitmap;
    unsigned nID = 0;
    // Icons: every size of the icon; bitmaps: one image. Shared with every other handle of
    // the same id (QImage is implicitly shared), so equal pictures have equal keys.
    std::vector<QImage> images;
    // The same pictures drawn at twice the size, element by element (a null image where a
    // size has none), shown pixel for pixel where the screen has twice the pixels.
    std::vector<QImage> images2x;
    bool bDestroyed = false;
    // What the picture says to someone who cannot see it (a control showing it takes this as
    // its accessible description); empty when nothing was registered.
    std::string description;

    // Identity of the image: handles of one resource id give the same key; 0 for none.
    qint64 Key() const;
    // A bitmap at its own size; an icon at SYSTEM_ICON_SIZE (the best of its sizes, scaled);
    // in device-independent pixels, at the screen's own pixels: above a ratio of 1 from the
    // smallest image (2x ones included) that covers them, drawn down smoothly where it is
    // larger. Made once per picture and ratio: the live view shows the same few pictures over
    // and over.
    QPixmap ToPixmap() const;
    // Every size of an icon, for window icons.
    QIcon ToIcon() const;

private:
    QPixmap MakePixmap(qreal ratio) const;
    // Pixmaps live on the GUI thread only, as every caller does.
    mutable QPixmap m_pixmap;
    mutable qreal m_pixmapRatio = 0; // 0: none made yet
};
