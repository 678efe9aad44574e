// Renders the main window and the About box, as they look right after start, into PNG files,
// for looking at the layout without a desktop. Usage: tarvex_render_window <main.png> [about.png]

#include "platform/ui/Framework.h"
#include "platform/ui/ScriptedModalHost.h"
#include "ui/AboutDlg.h"
#include "ui/TarvexDlg.h"
#include "ui/TarvexResources.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

bool Render(CDialogEx& dialog, const char* path) {
    if (!dialog.Create()) {
        std::fprintf(stderr, "cannot create dialog %u\n", dialog.GetTemplateID());
        return false;
    }
    QCoreApplication::processEvents();
    const QPixmap shot = dialog.GetSafeHwnd()->grab();
    dialog.DestroyWindow();
    if (!shot.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <main.png> [about.png]\n", argv[0]);
        return 2;
    }
    // No desktop needed: draw offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    AfxWinInit(argc, argv);
    RegisterTarvexResources();
    // Nothing may wait for a person.
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    bool ok = true;
    {
        CTarvexDlg main;
        ok = Render(main, argv[1]);
    }
    if (ok && argc == 3) {
        CAboutDlg about;
        ok = Render(about, argv[2]);
    }
    AfxWinTerm();
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
