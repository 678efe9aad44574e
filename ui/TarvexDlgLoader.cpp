// The firmware loader controls: pick a HEX file, start and stop a transfer, show its state.

#include "ui/TarvexDlg.h"

#include "loader/HexCheck.h"
#include "loader/IOBoardTCPBootloader.h"
#include "ui/LoaderStatus.h"
#include "ui/StringFormat.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr const char* HEX_DEFAULT_EXTENSION = "hex";
// Pairs of description and pattern; patterns match without regard to case, so "*.HEX" shows
// fw.hex too.
constexpr char HEX_FILTER_LIST[] = "Config files *.hex\0*.HEX\0All files *.*\0*.*\0";
constexpr std::uint32_t HEX_DIALOG_FLAGS = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
constexpr bool NEWER_DIALOG_STYLE = true;

// A shorter path cannot name a file: the operator is asked for one first.
constexpr std::size_t HEX_PATH_MIN = 3;
// Texts are UTF-8: a continuation byte (10xxxxxx) is part of the character before it.
constexpr unsigned char UTF8_CONTINUATION_MASK = 0xC0;
constexpr unsigned char UTF8_CONTINUATION = 0x80;

constexpr const char* RUNNING_FORMAT = "BOOT_STATUS_RUNNING: %u";
constexpr const char* BAD_FILE_TEXT = "BOOT_STATUS_BAD_FILE";

constexpr const char* CHECK_CAPTION = "Firmware check";
constexpr const char* CHECK_FORMAT = "%s has problems; the first:\n\n%s\n\nThe board is erased "
                                     "before the first line is sent. Flash it anyway?";
// No is the default: Enter must not erase a board for a file that cannot be flashed whole.
constexpr std::uint32_t CHECK_BOX_TYPE = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;

// Kept on the status line of a loader switched off before its transfer was done.
constexpr const char* STOPPED_SUFFIX = " (stopped)";

constexpr const char* STOP_TRANSFER_TEXT =
    "A firmware transfer is running. Stop it? The board will hold incomplete firmware.";
// Keeping the transfer is the default answer.
constexpr std::uint32_t STOP_TRANSFER_TYPE = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

std::size_t CharacterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & UTF8_CONTINUATION_MASK) != UTF8_CONTINUATION;
    }));
}

} // namespace

void CTarvexDlg::OnBnClickedLoad() {
    CFileDialog dialog(true, HEX_DEFAULT_EXTENSION, nullptr, HEX_DIALOG_FLAGS, nullptr, nullptr, 0,
                       NEWER_DIALOG_STYLE);
    dialog.SetFilterList(HEX_FILTER_LIST);
    // A running loader keeps the lines it read; the new path counts from the next switch-on.
    if (dialog.DoModal() == IDOK) {
        m_strHexPath = dialog.GetPathName();
        // Only the path: a port typed and not read yet must not go back to the old one, or the
        // loader's Connect erases the board at the old port.
        CDataExchange show(this, false);
        DDX_Text(&show, IDC_HEX_PATH, m_strHexPath);
    }
}

void CTarvexDlg::OnBnClickedLoaderConnect() {
    // The port, the address and the file as the operator left them, read before an exchange
    // that may show a box: the loader is made from those, whatever runs under the box.
    const EntriesAtClick entries = ReadEntriesAtClick();
    // The check box says what the operator asked for, whatever an exchange that stopped at an
    // invalid entry, or the timer under its box, left in m_bLoaderConnect.
    UpdateDataAfterClick(IDC_LOADER_CONNECT, m_bLoaderConnect);

    if (m_bLoaderConnect == BST_UNCHECKED) {
        if (!MayStopTransfer()) {
            // The operator keeps the transfer: the switch goes back on.
            m_bLoaderConnect = BST_CHECKED;
            CheckDlgButton(IDC_LOADER_CONNECT, BST_CHECKED);
            return;
        }
        ReleaseLoader();
        return;
    }
    if (!entries.portRead) {
        // m_nPort still holds the last port read, maybe another board's: erasing cannot be
        // undone, so no loader is made and the switch goes off again.
        m_bLoaderConnect = BST_UNCHECKED;
        CheckDlgButton(IDC_LOADER_CONNECT, BST_UNCHECKED);
        return;
    }

    // Never two loaders, never one that m_pLoader no longer holds: whatever exists goes first.
    ReleaseLoader();

    // The file the path edit shows: an exchange that stopped early left m_strHexPath as it was.
    m_strHexPath = entries.hexPath;
    if (CharacterCount(m_strHexPath) < HEX_PATH_MIN) {
        OnBnClickedLoad();
    }
    // One reading serves the check and the loader: the lines sent are the lines checked.
    const HexFileRead file = ReadHexRecords(m_strHexPath);
    if (!HexFileAccepted(file)) {
        // No loader: the check box goes off again and the status says why.
        m_bLoaderConnect = BST_UNCHECKED;
        CheckDlgButton(IDC_LOADER_CONNECT, BST_UNCHECKED);
        SetDlgItemText(IDC_LOADER_STATUS, BAD_FILE_TEXT);
        return;
    }
    // Whatever the operator did in the dialog, a loader is made: without a file it shows
    // BOOT_STATUS_BAD_FILE until switched off.
    m_pLoader = new CIOBoardTCPBootloader(static_cast<std::int32_t>(entries.port), true,
                                          entries.address, file);
}

bool CTarvexDlg::HexFileAccepted(const HexFileRead& file) {
    CHexCheck check;
    // A file that cannot be opened makes a loader that shows BOOT_STATUS_BAD_FILE, as ever;
    // warnings alone ask nothing.
    if (check.Check(file) || file.read.end == HexReadEnd::CannotOpen) {
        return true;
    }
    const std::string text = StringFormat(CHECK_FORMAT, m_strHexPath.c_str(),
                                          DescribeHexNote(check.m_problems.front()).c_str());
    return MessageBox(text, CHECK_CAPTION, CHECK_BOX_TYPE) == IDYES;
}

bool CTarvexDlg::TransferRunning() const {
    if (m_pLoader == nullptr) {
        return false;
    }
    const std::int32_t state = m_pLoader->m_nState;
    return state == BOOT_STATUS_ERASE || state == BOOT_STATUS_RUNNING;
}

bool CTarvexDlg::MayStopTransfer() {
    if (!TransferRunning()) {
        return true;
    }
    if (MessageBox(STOP_TRANSFER_TEXT, AfxGetAppName(), STOP_TRANSFER_TYPE) != IDYES) {
        return false;
    }
    ReleaseLoader();
    return true;
}

void CTarvexDlg::ReleaseLoader() {
    if (m_pLoader == nullptr) {
        return;
    }
    // The line shows the state the loader stops in, and says when that was not the end.
    UpdateLoaderStatus();
    const std::int32_t state = m_pLoader->m_nState;
    delete m_pLoader;
    m_pLoader = nullptr;
    if (state != BOOT_STATUS_DONE && state != BOOT_STATUS_BAD_FILE) {
        SetDlgItemText(IDC_LOADER_STATUS, GetDlgItemText(IDC_LOADER_STATUS) + STOPPED_SUFFIX);
    }
}

void CTarvexDlg::UpdateLoaderStatus() {
    if (m_pLoader == nullptr) {
        return;
    }
    const LoaderStatus status = ReadLoaderStatus(*m_pLoader);
    std::string text;
    switch (status.state) {
    case BOOT_STATUS_BAD_FILE:
        text = BAD_FILE_TEXT;
        break;
    case BOOT_STATUS_WAIT_FOR_CONNECTION:
        text = "BOOT_STATUS_WAIT_FOR_CONNECTION";
        break;
    case BOOT_STATUS_ERASE:
        text = "BOOT_STATUS_ERASE";
        break;
    case BOOT_STATUS_RUNNING:
        text = StringFormat(RUNNING_FORMAT, static_cast<unsigned>(status.line));
        break;
    case BOOT_STATUS_DONE:
        text = "BOOT_STATUS_DONE";
        break;
    default:
        return; // a state without a text leaves the line as it is
    }
    SetDlgItemText(IDC_LOADER_STATUS, text);
}
