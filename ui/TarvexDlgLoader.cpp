// The firmware loader controls: pick a HEX file, start and stop a transfer, show its state.

#include "ui/TarvexDlg.h"

void CTarvexDlg::OnBnClickedLoad() {}

void CTarvexDlg::OnBnClickedLoaderConnect() {}

void CTarvexDlg::UpdateLoaderStatus() {}
