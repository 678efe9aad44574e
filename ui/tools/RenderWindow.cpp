// Renders the main window and the About box into PNG files, for looking at the layout without a
// desktop. The main window as it looks right after start, or with --live as it might look with a
// board (values set from code; nothing connects).
// Usage: tarvex_render_window [--live] <main.png> [about.png]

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
#include <cstring>
#include <string>

namespace {

// A board's worth of values, so that every picture and text can be looked at.
void ShowLiveValues(CTarvexDlg& dlg) {
    for (std::uint32_t i = 0; i < DIGITAL_INPUTS; ++i) {
        dlg.m_stInput[i].SetBitmap(i % 3 == 0 ? dlg.m_hBmpDiOn : dlg.m_hBmpDiOff);
    }
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        const bool on = i % 4 == 0;
        if (i % 4 != 3) {
            dlg.GetDlgItemAs<CButton>(CTarvexDlg::DoControlId(i))
                ->SetIcon(on ? dlg.m_hIconDoOn : dlg.m_hIconDoOff);
        }
        dlg.m_bOut[i] = on ? 1 : 0;
    }
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        dlg.m_nAi[i] = 1000 * i + 500;
        dlg.m_progAi[i].SetPos(static_cast<int>(dlg.m_nAi[i]));
    }
    dlg.m_nPwm = {512, 1023};
    dlg.m_scrollPwm[0].SetScrollPos(512);
    dlg.m_scrollPwm[1].SetScrollPos(1023);
    dlg.m_strHexPath = "/home/operator/firmware/tarvex-io-1.1.hex";
    dlg.m_nLink = 1;
    dlg.m_bConnect = 1;
    dlg.m_bLoaderConnect = 1;
    dlg.UpdateData(false);
    dlg.SetDlgItemText(IDC_STATUS, "Device ready");
    dlg.SetDlgItemText(IDC_DIP, "DIP:  1010 0101");
    dlg.SetDlgItemText(IDC_LOADER_STATUS, "BOOT_STATUS_RUNNING: 41");
    dlg.m_ipConnect.SetAddress(127, 0, 0, 1);
}

void PrepareLive(CDialogEx& dialog) {
    ShowLiveValues(static_cast<CTarvexDlg&>(dialog));
}

bool Render(CDialogEx& dialog, const char* path, void (*prepare)(CDialogEx&) = nullptr) {
    if (!dialog.Create()) {
        std::fprintf(stderr, "cannot create dialog %u\n", dialog.GetTemplateID());
        return false;
    }
    if (prepare != nullptr) {
        prepare(dialog);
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
    int first = 1;
    const bool live = argc > 1 && std::strcmp(argv[1], "--live") == 0;
    if (live) {
        ++first;
    }
    const int paths = argc - first;
    if (paths < 1 || paths > 2) {
        std::fprintf(stderr, "usage: %s [--live] <main.png> [about.png]\n", argv[0]);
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
        ok = Render(main, argv[first], live ? PrepareLive : nullptr);
    }
    if (ok && paths == 2) {
        CAboutDlg about;
        ok = Render(about, argv[first + 1]);
    }
    AfxWinTerm();
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
