#include "ui/TarvexResources.h"

#include "platform/ui/Resources.h"
#include "ui/DialogTemplates.h"
#include "ui/resource.h"

#include <QtGlobal>

#include <mutex>

namespace {

// The pictures compiled in from res/tarvex.qrc.
void RegisterPictures() {
    Resources::RegisterIcon(IDR_MAINFRAME, {":/tarvex/tarvex_48.png", ":/tarvex/tarvex_64.png"});
    Resources::RegisterBitmap(IDB_DI_OFF, ":/tarvex/di_off.png");
    Resources::RegisterBitmap(IDB_DI_ON, ":/tarvex/di_on.png");
    Resources::RegisterIcon(IDI_DO_OFF, {":/tarvex/do_off.png"});
    Resources::RegisterIcon(IDI_DO_ON, {":/tarvex/do_on.png"});
    Resources::RegisterIcon(IDI_DO_UNKNOWN, {":/tarvex/do_unknown.png"});
    // What each picture says when read out.
    Resources::DescribePicture(IDR_MAINFRAME, "Tarvex");
    Resources::DescribePicture(IDB_DI_OFF, "off");
    Resources::DescribePicture(IDB_DI_ON, "on");
    Resources::DescribePicture(IDI_DO_OFF, "off");
    Resources::DescribePicture(IDI_DO_ON, "on");
    Resources::DescribePicture(IDI_DO_UNKNOWN, "unknown");
}

} // namespace

void RegisterTarvexResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The .qrc lives in a static library: its data must be pulled in by name.
        Q_INIT_RESOURCE(tarvex);
        RegisterPictures();
        Resources::RegisterString(IDS_ABOUTBOX, "&About Tarvex...");
        Resources::RegisterString(IDP_SOCKETS_INIT_FAILED,
                                  "Windows sockets initialization failed.");
        Resources::RegisterDialog(MakeAboutDialogTemplate());
        Resources::RegisterDialog(MakeTarvexDialogTemplate());
    });
}
