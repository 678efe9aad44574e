// Reading a HEX file into the loader's list of record texts.

#include "loader/HexLineReader.h"
#include "loader/IOBoardTCPBootloader.h"

// A file counts as bad, with no entry kept, when it cannot be opened, when a line is longer
// than HEX_LINE_MAX, an entry longer than the request's text field, the read fails part-way,
// a record line follows the Ctrl-Z that ends the file, or no line is a record: the board is then
// never erased for a transfer that cannot finish. The result is false for every bad file, so no
// worker starts.
bool CIOBoardTCPBootloader::ReadHexFile(std::string path) {
    return TakeHexLines(ReadHexRecords(path));
}

bool CIOBoardTCPBootloader::TakeHexLines(const HexFileRead& file) {
    bool fits = true;
    for (const HexRecordLine& record : file.records) {
        if (record.text.size() > BOOT_TEXT_SIZE) {
            fits = false; // a request carries no more than its text field
            break;
        }
        m_lines.push_back(record.text);
    }
    if (!fits || file.read.end != HexReadEnd::Complete || m_lines.empty()) {
        m_lines.clear();
        m_nState = BOOT_STATUS_BAD_FILE;
        return false;
    }
    m_nState = BOOT_STATUS_WAIT_FOR_CONNECTION;
    return true;
}
