/*
 * Binds the dialog to its template id and registers the program's resources.
 */
#include "ui/AboutDlg.h"

#include "ui/TarvexResources.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD) {
    RegisterTarvexResources();
}
