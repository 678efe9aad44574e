// The live view: the board's I/O image copied into the window on every timer tick.

#include "ui/TarvexDlg.h"

void CTarvexDlg::RefreshLiveView() {}

std::string CTarvexDlg::FormatBinary(std::uint8_t) {
    return {};
}
