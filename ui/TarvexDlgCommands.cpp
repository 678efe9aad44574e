// The TCP commands: the board's configuration ("Set", "Get"), calibration, identification; and
// the mapping between the "Settings" group and the configuration record.

#include "ui/TarvexDlg.h"

#include "board/IOBoardTCP.h"
#include "ui/StringFormat.h"

#include <cstddef>

namespace {

constexpr const char* IDENTIFICATION_FORMAT = "FW: %s  ,  HW: %s";
constexpr const char* IDENTIFICATION_CAPTION = "Identification";

// Which channel byte a calibration command carries.
enum class CalTarget {
    SelectedInput, // the radio of the "Calibration" group
    ChannelZero,   // "SAVE" and "RESET" act on the board as a whole
};
constexpr std::uint32_t CAL_CHANNEL_ZERO = 0;

std::uint16_t BitsOf(const int* checks, std::uint32_t count) {
    std::uint16_t bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (checks[i] != BST_UNCHECKED) {
            bits = static_cast<std::uint16_t>(bits | (1u << i));
        }
    }
    return bits;
}

void ChecksOf(std::uint16_t bits, int* checks, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        checks[i] = ((bits >> i) & 1u) != 0 ? BST_CHECKED : BST_UNCHECKED;
    }
}

void ReadAddress(const CIPAddressCtrl& control, std::array<std::uint8_t, BOARD_IP_SIZE>& field) {
    control.GetAddress(field[0], field[1], field[2], field[3]);
}

void ShowAddress(CIPAddressCtrl& control, const std::array<std::uint8_t, BOARD_IP_SIZE>& field) {
    control.SetAddress(field[0], field[1], field[2], field[3]);
}

} // namespace

BoardConfig CTarvexDlg::BuildBoardConfig() {
    BoardConfig record;
    // Numbers wider than their field are cut, not checked: a MAC edit holding 300 sends 44.
    for (std::size_t i = 0; i < record.mac.size(); ++i) {
        record.mac[i] = static_cast<std::uint8_t>(m_nMac[i]);
    }
    ReadAddress(m_ipBoard, record.ip);
    ReadAddress(m_ipMask, record.mask);
    ReadAddress(m_ipGateway, record.gateway);
    record.port = static_cast<std::uint16_t>(m_nBoardPort);
    // m_bDoInit runs relay row then transistor row, as bits 0..15 of the record's bytes 20, 21.
    record.outputInit = BitsOf(m_bDoInit.data(), DIGITAL_OUTPUTS);
    for (std::size_t i = 0; i < record.pwmInit.size(); ++i) {
        record.pwmInit[i] = static_cast<std::uint16_t>(m_nPwmInit[i]);
    }
    record.analogEnable = BitsOf(m_bAiEnable.data(), ANALOG_INPUTS);
    return record;
}

void CTarvexDlg::ShowBoardConfig(const BoardConfig& record) {
    for (std::size_t i = 0; i < record.mac.size(); ++i) {
        m_nMac[i] = record.mac[i];
    }
    // The address controls take no part in the data exchange: they are set directly.
    ShowAddress(m_ipBoard, record.ip);
    ShowAddress(m_ipMask, record.mask);
    ShowAddress(m_ipGateway, record.gateway);
    m_nBoardPort = record.port;
    ChecksOf(record.outputInit, m_bDoInit.data(), DIGITAL_OUTPUTS);
    for (std::size_t i = 0; i < record.pwmInit.size(); ++i) {
        m_nPwmInit[i] = record.pwmInit[i];
    }
    // Decoding has already dropped the bits above AI10.
    ChecksOf(record.analogEnable, m_bAiEnable.data(), ANALOG_INPUTS);
}

void CTarvexDlg::OnBnClickedSet() {
    if (m_pBoard == nullptr) {
        return;
    }
    // A rejected entry (the framework has said which) must not reach the board.
    if (!UpdateData(true)) {
        return;
    }
    const BoardConfig record = BuildBoardConfig();
    if (CIOBoardTCP* link = GetTcpLink()) {
        link->WriteConfig(record);
    }
}

void CTarvexDlg::OnBnClickedGet() {
    CIOBoardTCP* link = GetTcpLink();
    if (link == nullptr) {
        return;
    }
    std::array<std::uint8_t, BOARD_CONFIG_SIZE> bytes{};
    if (!link->ReadConfig(bytes.data())) {
        return; // no timely reply: the window stays as it is
    }
    // The record shows in the "Settings" group and nowhere else: entries elsewhere that no
    // handler has read yet keep what the operator typed.
    ShowBoardConfig(BoardConfig::Decode(bytes));
    ShowBoardSettings();
}

void CTarvexDlg::OnBnClickedIdentification() {
    CIOBoardTCP* link = GetTcpLink();
    if (link == nullptr) {
        return;
    }
    std::string firmware;
    std::string hardware;
    if (!link->Identify(firmware, hardware)) {
        return;
    }
    // The texts are zero padded to their fixed lengths: each is shown up to its first zero.
    MessageBox(StringFormat(IDENTIFICATION_FORMAT, firmware.c_str(), hardware.c_str()),
               IDENTIFICATION_CAPTION, MB_OK);
}

namespace {

// The one path of the six calibration buttons.
void Calibrate(CTarvexDlg& dlg, CalTarget target, std::uint8_t command) {
    // The channel radio as the operator left it, read before an exchange that may stop at an
    // invalid entry ahead of the group: the box about that entry must not calibrate the input
    // selected before.
    int selected = 0;
    {
        CDataExchange read(&dlg, true);
        DDX_Radio(&read, IDC_CAL_CHANNEL1, selected);
    }
    dlg.UpdateData(true);
    dlg.m_nCalChannel = selected;
    CIOBoardTCP* link = dlg.GetTcpLink();
    if (link == nullptr || !link->m_bConnected) {
        return;
    }
    // Compared unsigned: "no radio selected" (-1) is out of range like any channel past AI10.
    const std::uint32_t channel = target == CalTarget::SelectedInput
                                      ? static_cast<std::uint32_t>(dlg.m_nCalChannel)
                                      : CAL_CHANNEL_ZERO;
    if (channel >= link->m_nAnalogInputs) {
        return;
    }
    link->SendCalibration(channel, command);
}

} // namespace

void CTarvexDlg::OnBnClickedMin() {
    Calibrate(*this, CalTarget::SelectedInput, CAL_MIN);
}

void CTarvexDlg::OnBnClickedCen() {
    Calibrate(*this, CalTarget::SelectedInput, CAL_CEN);
}

void CTarvexDlg::OnBnClickedCenA() {
    Calibrate(*this, CalTarget::SelectedInput, CAL_CEN_A);
}

void CTarvexDlg::OnBnClickedMax() {
    Calibrate(*this, CalTarget::SelectedInput, CAL_MAX);
}

void CTarvexDlg::OnBnClickedSave() {
    Calibrate(*this, CalTarget::ChannelZero, CAL_SAVE);
}

void CTarvexDlg::OnBnClickedCalReset() {
    Calibrate(*this, CalTarget::ChannelZero, CAL_RESET);
}
