#pragma once
// CStatic: a label, a bitmap static or an icon static. Setting the picture it already shows
// does nothing, not even a repaint (the live view sets every picture on every tick).

#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"

class CStatic : public CWnd {
public:
    // STM_SETIMAGE with IMAGE_BITMAP: the static takes the bitmap's pixel size. Returns the
    // previous bitmap.
    BitmapHandle SetBitmap(BitmapHandle hBitmap);
    BitmapHandle GetBitmap() const;
    // STM_SETIMAGE with IMAGE_ICON: shown at the system icon size. Returns the previous icon.
    IconHandle SetIcon(IconHandle hIcon);
    IconHandle GetIcon() const;
};
