// The connection control: "Connect" creates or releases the board link, "Reset" resets a TCP
// board and disconnects.

#include "ui/TarvexDlg.h"

void CTarvexDlg::OnBnClickedConnect() {}

void CTarvexDlg::OnBnClickedReset() {}
