#pragma once
// The program's resources, looked up by id: icons and bitmaps (image files compiled in with the
// Qt resource system; the window code registers each id with its ":/..." paths), strings and
// dialog templates. Handles stay valid for the whole run; DestroyIcon only releases the image.
//
// A .qrc compiled into a static library needs Q_INIT_RESOURCE(name) before the first lookup.

#include "platform/ui/DialogTemplate.h"

#include <string>
#include <vector>

struct Picture; // an icon or a bitmap held by the resource table
using IconHandle = const Picture*;
using BitmapHandle = const Picture*;

namespace Resources {
// An icon from one or more image files (several sizes of one icon, e.g. 48x48 and 64x64).
void RegisterIcon(unsigned nID, std::vector<std::string> paths);
void RegisterBitmap(unsigned nID, std::string path);
void RegisterString(unsigned nID, std::string text);
void RegisterDialog(DialogTemplate dialogTemplate);
// What the icon or bitmap with this id says when read out ("on", "off"): the accessible
// description of a control while it shows the picture.
void DescribePicture(unsigned nID, std::string description);
// The template registered under nID, or null.
const DialogTemplate* FindDialog(unsigned nID);
} // namespace Resources

// A handle to the icon or bitmap with that id, or null when none is registered or the image
// cannot be read. Loading one id twice gives two handles of the same picture.
IconHandle LoadIcon(unsigned nID);
BitmapHandle LoadBitmap(unsigned nID);
// Releases the icon's image; the handle stays safe to pass (it then shows nothing).
bool DestroyIcon(IconHandle hIcon);
// The string with that id; false (and empty text) when there is none.
bool LoadString(unsigned nID, std::string& text);
