#pragma once
// The program's two dialog templates, as data.

#include "platform/ui/DialogTemplate.h"

// Dialog 102: the main window.
DialogTemplate MakeTarvexDialogTemplate();
// Dialog 100: the About box.
DialogTemplate MakeAboutDialogTemplate();
