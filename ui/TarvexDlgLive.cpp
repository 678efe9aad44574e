// The live view: the board's I/O image copied into the window on every timer tick.

#include "ui/TarvexDlg.h"

#include "board/IOBoard.h"

#include <mutex>

namespace {

constexpr const char* DIP_PREFIX = "DIP: ";
constexpr const char* STATUS_READY = "Device ready";
constexpr const char* STATUS_CLOSED = "Device closed";

// FormatBinary: a space before the high and before the low nibble.
constexpr int HIGH_BIT = 7;
constexpr int LOW_NIBBLE_TOP_BIT = 3;

// One read of the image under the board's lock, released before the caller touches a window.
template <class Read> auto ReadLocked(CIOBoard& board, Read&& read) {
    const std::lock_guard<std::mutex> lock(board.m_lock);
    return read();
}

// Element k of a bit array: bit k mod 8 of byte k / 8.
bool BitAt(const std::uint8_t* bits, std::uint32_t k) {
    return ((bits[k / BITS_PER_BYTE] >> (k % BITS_PER_BYTE)) & 1U) != 0;
}

} // namespace

// Set while there is no board or no data yet, and by every link released or made; the first
// tick with data pushes to the controls once, so a new connection starts from a consistent
// window.
bool CTarvexDlg::s_bResync = true;

void CTarvexDlg::RefreshLiveView() {
    // 1. Nothing to show yet: the window keeps its last contents.
    if (m_pBoard == nullptr || !m_pBoard->m_bUpdated) {
        s_bResync = true;
        return;
    }
    CIOBoard& board = *m_pBoard;

    // 2, 3. Status line.
    const std::uint8_t dip = ReadLocked(board, [&] { return board.m_nDip; });
    SetDlgItemText(IDC_DIP, DIP_PREFIX + FormatBinary(dip));
    SetDlgItemText(IDC_STATUS, board.m_bConnected ? STATUS_READY : STATUS_CLOSED);

    // 4. Inputs: every picture on every tick.
    for (std::uint32_t i = 0; i < DIGITAL_INPUTS; ++i) {
        const bool on = ReadLocked(board, [&] {
            return i < board.m_nDigitalInputs && BitAt(board.m_pInputBits.get(), i);
        });
        m_stInput[i].SetBitmap(on ? m_hBmpDiOn : m_hBmpDiOff);
    }

    // 5. Outputs. A link made for watching shows the board's outputs whatever "Only
    // monitoring" shows now (it counts from the next connection): the wanted codes of its
    // clicks never go out.
    const bool boardBitsRule =
        m_nDoMode != DO_MODE_ON_OFF || m_bOnlyMonitoring != 0 || board.m_bMonitorOnly;
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        auto* button = GetDlgItemAs<CButton>(DoControlId(i));
        // The wanted code; 0 (no code) for an output the board does not have.
        const auto wantedCode = [&] {
            return ReadLocked(board, [&] {
                return i < board.m_nDigitalOutputs ? board.m_pOutputSet[i] : std::uint8_t{0};
            });
        };
        if (boardBitsRule) {
            const bool on = ReadLocked(board, [&] {
                return i < board.m_nDigitalOutputs && BitAt(board.m_pOutputBits.get(), i);
            });
            if (button != nullptr) {
                button->SetIcon(on ? m_hIconDoOn : m_hIconDoOff);
            }
            const std::uint8_t code = wantedCode();
            if (code == DO_ON) {
                m_bOut[i] = 1;
            } else if (code == DO_OFF) {
                m_bOut[i] = 0;
            }
        } else {
            // Blink, one-shot and keep codes leave the button as it is.
            const std::uint8_t code = wantedCode();
            if (code == DO_OFF || code == DO_ON) {
                if (button != nullptr) {
                    button->SetIcon(code == DO_ON ? m_hIconDoOn : m_hIconDoOff);
                }
                m_bOut[i] = code == DO_ON ? 1 : 0;
            }
        }
    }

    // 6. The first data of a link: the check states step 5 set, once. Only what the live view
    // itself changes: an entry the operator typed or checked and no handler has read yet must
    // not go back to its old value under the operator's hands.
    if (s_bResync) {
        s_bResync = false;
        ShowOutputChecks();
    }

    // 7. Analog inputs: the bar from the first copy, the edit from a second one.
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        const auto analog = [&] {
            return ReadLocked(board, [&] {
                return i < board.m_nAnalogInputs ? board.m_pAnalog[i] : std::uint16_t{0};
            });
        };
        m_nAi[i] = analog();
        SetDlgItemInt(AI_EDIT_IDS[i], analog());
        m_progAi[i].SetPos(static_cast<int>(m_nAi[i]));
    }
}

void CTarvexDlg::ShowLinkReleased() {
    // The rest of the picture stays as the released link left it.
    SetDlgItemText(IDC_STATUS, STATUS_CLOSED);
}

std::string CTarvexDlg::FormatBinary(std::uint8_t value) {
    std::string text;
    for (int bit = HIGH_BIT; bit >= 0; --bit) {
        if (bit == HIGH_BIT || bit == LOW_NIBBLE_TOP_BIT) {
            text += ' ';
        }
        text += ((value >> bit) & 1U) != 0 ? '1' : '0';
    }
    return text;
}
