// The TCP commands: the board's configuration ("Set", "Get"), calibration, identification; and
// the mapping between the "Settings" group and the configuration record.

#include "ui/TarvexDlg.h"

void CTarvexDlg::OnBnClickedSet() {}

void CTarvexDlg::OnBnClickedGet() {}

void CTarvexDlg::OnBnClickedIdentification() {}

void CTarvexDlg::OnBnClickedMin() {}

void CTarvexDlg::OnBnClickedCen() {}

void CTarvexDlg::OnBnClickedCenA() {}

void CTarvexDlg::OnBnClickedMax() {}

void CTarvexDlg::OnBnClickedSave() {}

void CTarvexDlg::OnBnClickedCalReset() {}

BoardConfig CTarvexDlg::BuildBoardConfig() {
    return {};
}

void CTarvexDlg::ShowBoardConfig(const BoardConfig&) {}
