/*
 * Sets and reads the picture of the label behind the handle, giving null when there is none. Icon
 * and bitmap handles are the same type, so the icon calls reuse the bitmap ones.
 */
#include "platform/ui/Static.h"

#include "platform/ui/ControlWidgets.h"

using uiwidgets::LabelWidget;

BitmapHandle CStatic::SetBitmap(BitmapHandle hBitmap) {
    auto* label = dynamic_cast<LabelWidget*>(GetSafeHwnd());
    return label != nullptr ? label->SetPicture(hBitmap) : nullptr;
}

BitmapHandle CStatic::GetBitmap() const {
    const auto* label = dynamic_cast<const LabelWidget*>(GetSafeHwnd());
    return label != nullptr ? label->GetPicture() : nullptr;
}

IconHandle CStatic::SetIcon(IconHandle hIcon) {
    return SetBitmap(hIcon);
}

IconHandle CStatic::GetIcon() const {
    return GetBitmap();
}
